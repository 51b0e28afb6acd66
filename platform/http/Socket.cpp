#include <string>
#include <system_error>

#include "platform/http/Socket.h"
#include "platform/http/SocketAddress.h"

namespace vistrel::http {

UniqueSocket openListener(const std::string& address, std::uint16_t port) {
    const auto endpoint = socketAddressOf(address, port);
    if (!endpoint) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "not an IPv4 or IPv6 address: " + address);
    }
    return listenOn(*endpoint, shownEndpoint(address, *endpoint));
}

std::uint16_t boundPort(const UniqueSocket& socket) {
    return boundEndpoint(socket).port();
}

asio::ip::tcp protocolOf(const UniqueSocket& socket) {
    return boundEndpoint(socket).protocol();
}

bool watchSocket(asio::ip::tcp::socket& waiter, asio::ip::tcp protocol,
                 const UniqueSocket& socket) {
    std::error_code error;
    // A descriptor on Linux, a SOCKET on Windows: UniqueSocket holds either.
    waiter.assign(protocol, static_cast<asio::ip::tcp::socket::native_handle_type>(socket.get()),
                  error);
    return !error;
}

void closeWatched(asio::ip::tcp::socket& waiter, UniqueSocket& socket) {
    if (waiter.is_open()) {
        endWatch(waiter, socket);
    }
    socket.reset();
}

}  // namespace vistrel::http
