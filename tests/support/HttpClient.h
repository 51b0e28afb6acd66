#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/UniqueSocket.h"

// A raw HTTP client for tests: octets go out exactly as given, and what comes back is returned as
// it came or parsed into status line, headers and body.
namespace vistrel::support {

// Where a server listens: an IPv4 or IPv6 literal and a port.
struct Endpoint {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
};

// A blocking TCP client, kept from child processes (its socket calls in HttpClientLinux.cpp and
// HttpClientWindows.cpp).
// Reads give up after a generous time so that a fault makes a test fail instead of hang. Owned by
// the thread that made it.
class RawClient {
  public:
    // receiveBuffer > 0 shrinks the socket's receive buffer, making a reader that stops early.
    explicit RawClient(const Endpoint& endpoint, int receiveBuffer = 0);
    explicit RawClient(std::uint16_t port, int receiveBuffer = 0)
        : RawClient(Endpoint{"127.0.0.1", port}, receiveBuffer) {}

    // Stops quietly when the server closes early on purpose; the answer tells.
    void send(std::string_view octets);
    // Everything until the server closes (a reset ends it too).
    std::string readAll();
    // Whether the server has closed the connection, looked at without waiting; for a client that
    // has been sent nothing.
    bool ended();
    // Closes with a reset instead of an orderly end.
    void abort();

  private:
    http::UniqueSocket socket_;
};

// Sends a request on a new connection and returns everything the server sends back.
std::string exchange(const Endpoint& endpoint, std::string_view request);
std::string exchange(std::uint16_t port, std::string_view request);

// True when a connection to endpoint is accepted, false when it is refused; throws otherwise.
bool connects(const Endpoint& endpoint);

struct HttpAnswer {
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;

    // The value of the first header of that name (compared without regard to case).
    std::optional<std::string> header(const std::string& name) const;
    std::vector<std::string> headerNames() const;
};

// Throws when the octets hold no complete head.
HttpAnswer parseAnswer(const std::string& raw);

}  // namespace vistrel::support
