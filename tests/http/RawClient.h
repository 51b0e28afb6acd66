#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/posix/UniqueFd.h"

namespace vistrel::http::test {

// A blocking, close-on-exec TCP client to 127.0.0.1. Reads give up after a generous time so that
// a fault makes a test fail instead of hang.
class RawClient {
  public:
    // receiveBuffer > 0 shrinks the socket's receive buffer, making a reader that stops early.
    explicit RawClient(std::uint16_t port, int receiveBuffer = 0);

    void send(std::string_view octets);
    // Everything until the server closes (a reset ends it too).
    std::string readAll();
    // Whether the server has closed the connection, looked at without waiting; for a client that
    // has been sent nothing.
    bool ended();
    // Closes with a reset instead of an orderly end.
    void abort();

  private:
    posix::UniqueFd fd_;
};

// Sends a request on a new connection and returns everything the server sends back.
std::string exchange(std::uint16_t port, std::string_view request);

// The answer with the Date header's value replaced by "*" once its form has been checked.
std::string withoutDate(std::string answer);

}  // namespace vistrel::http::test
