#include "platform/http/SocketAddress.h"

#include "platform/http/IpLiteral.h"

namespace vistrel::http {

std::optional<asio::ip::tcp::endpoint> socketAddressOf(const std::string& address,
                                                       std::uint16_t port) {
    const auto literal = readIpAddress(address);
    if (!literal) {
        return std::nullopt;
    }
    if (literal->family == IpFamily::V4) {
        const asio::ip::address_v4::bytes_type octets{literal->octets[0], literal->octets[1],
                                                      literal->octets[2], literal->octets[3]};
        return asio::ip::tcp::endpoint(asio::ip::address_v4(octets), port);
    }
    return asio::ip::tcp::endpoint(asio::ip::address_v6(literal->octets), port);
}

std::string shownEndpoint(const std::string& address, const asio::ip::tcp::endpoint& endpoint) {
    const std::string port = std::to_string(endpoint.port());
    return endpoint.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
}

}  // namespace vistrel::http
