#pragma once

#include <asio.hpp>
#include <cstdint>
#include <optional>
#include <string>

// An address literal and a port as the system's socket address, one way for the server's listener
// and the tests' client on both systems: data() and size() are what bind, connect and getsockname
// take.
namespace vistrel::http {

// address (an IPv4 or IPv6 literal, read as readIpAddress reads it) and port; nothing when address
// is neither.
std::optional<asio::ip::tcp::endpoint> socketAddressOf(const std::string& address,
                                                       std::uint16_t port);

// How an endpoint is shown in a message: "127.0.0.1:80", "[::1]:80".
std::string shownEndpoint(const std::string& address, const asio::ip::tcp::endpoint& endpoint);

}  // namespace vistrel::http
