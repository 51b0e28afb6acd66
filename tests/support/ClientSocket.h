#pragma once

#include <asio.hpp>
#include <cstddef>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/http/UniqueSocket.h"

// The raw client's socket calls, per system (HttpClientLinux.cpp, HttpClientWindows.cpp); the
// loops and the steps around them are HttpClient.cpp's.
namespace vistrel::support::client {

// How one call on a blocking socket ended.
enum class Outcome {
    Done,         // count octets went, or came
    Interrupted,  // by a signal: the call is to be made again
    Ended,        // the server has closed the connection, in order or with a reset
    TimedOut,     // nothing came within the socket's patience
    Refused,      // nobody listens there
    Failed,       // anything else
};

struct CallResult {
    Outcome outcome = Outcome::Done;
    std::size_t count = 0;
    std::error_code error;  // the system's, unless Done
};

// A blocking stream socket of protocol, kept from child processes. Throws std::system_error.
http::UniqueSocket streamSocket(const asio::ip::tcp& protocol);
// Shrinks the receive buffer to octets, making a reader that stops early.
void setReceiveBuffer(const http::UniqueSocket& socket, int octets);
// Lets a receive give up after seconds without anything coming.
void setPatience(const http::UniqueSocket& socket, int seconds);
CallResult connectTo(const http::UniqueSocket& socket, const asio::ip::tcp::endpoint& endpoint);
// Sends some of octets, never raising a signal.
CallResult sendSome(const http::UniqueSocket& socket, std::string_view octets);
CallResult receiveSome(const http::UniqueSocket& socket, std::span<char> buffer);
// Whether the server has closed the connection, looked at without waiting.
bool closedByServer(const http::UniqueSocket& socket);
// Makes closing the socket send a reset instead of an orderly end.
void resetOnClose(const http::UniqueSocket& socket);

}  // namespace vistrel::support::client
