#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "tests/support/HttpClient.h"

namespace vistrel::support {
namespace {

// The endpoint as a socket address; its length.
socklen_t socketAddress(const Endpoint& endpoint, sockaddr_storage& name) {
    name = {};
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&name);
        ::inet_pton(AF_INET, endpoint.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(endpoint.port);
        return sizeof *v4;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&name);
    if (::inet_pton(AF_INET6, endpoint.address.c_str(), &v6->sin6_addr) != 1) {
        throw std::invalid_argument("not an address: " + endpoint.address);
    }
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(endpoint.port);
    return sizeof *v6;
}

http::UniqueSocket streamSocket(int family) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    return http::UniqueSocket(static_cast<http::UniqueSocket::Native>(fd));
}

int fdOf(const http::UniqueSocket& socket) {
    return static_cast<int>(socket.get());
}

}  // namespace

RawClient::RawClient(const Endpoint& endpoint, int receiveBuffer) {
    sockaddr_storage name{};
    const socklen_t length = socketAddress(endpoint, name);
    socket_ = streamSocket(name.ss_family);
    if (receiveBuffer > 0) {
        ::setsockopt(fdOf(socket_), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    // Guards against a hang only.
    const timeval patience{60, 0};
    ::setsockopt(fdOf(socket_), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (::connect(fdOf(socket_), reinterpret_cast<const sockaddr*>(&name), length) != 0) {
        throw std::system_error(errno, std::generic_category(), "connect");
    }
}

void RawClient::send(std::string_view octets) {
    while (!octets.empty()) {
        const ssize_t sent = ::send(fdOf(socket_), octets.data(), octets.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        octets.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string RawClient::readAll() {
    std::string received;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::recv(fdOf(socket_), buffer, sizeof buffer, 0);
        if (count > 0) {
            received.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno == ECONNRESET) {
            return received;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            throw std::runtime_error("the server neither answered nor closed");
        } else if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "recv");
        }
    }
}

bool RawClient::ended() {
    pollfd entry{fdOf(socket_), POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) {
        return false;
    }
    char octet = 0;
    const ssize_t count = ::recv(fdOf(socket_), &octet, 1, MSG_PEEK | MSG_DONTWAIT);
    return count == 0 || (count < 0 && errno == ECONNRESET);
}

void RawClient::abort() {
    const linger reset{1, 0};
    ::setsockopt(fdOf(socket_), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    socket_.reset();
}

bool connects(const Endpoint& endpoint) {
    sockaddr_storage name{};
    const socklen_t length = socketAddress(endpoint, name);
    const http::UniqueSocket socket = streamSocket(name.ss_family);
    if (::connect(fdOf(socket), reinterpret_cast<const sockaddr*>(&name), length) == 0) {
        return true;
    }
    if (errno != ECONNREFUSED) {
        throw std::system_error(errno, std::generic_category(), "connect " + endpoint.address);
    }
    return false;
}

}  // namespace vistrel::support
