#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "tests/support/HttpClient.h"

namespace vistrel::support {
namespace {

// The endpoint as a socket address; its length.
int socketAddress(const Endpoint& endpoint, sockaddr_storage& name) {
    name = {};
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&name);
        ::InetPtonA(AF_INET, endpoint.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(endpoint.port);
        return sizeof *v4;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&name);
    if (::InetPtonA(AF_INET6, endpoint.address.c_str(), &v6->sin6_addr) != 1) {
        throw std::invalid_argument("not an address: " + endpoint.address);
    }
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(endpoint.port);
    return sizeof *v6;
}

[[noreturn]] void throwSocketError(const char* what) {
    throw std::system_error(::WSAGetLastError(), std::system_category(), what);
}

http::UniqueSocket streamSocket(int family) {
    const SOCKET made =
        ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (made == INVALID_SOCKET) {
        throwSocketError("socket");
    }
    return http::UniqueSocket(static_cast<http::UniqueSocket::Native>(made));
}

SOCKET socketOf(const http::UniqueSocket& socket) {
    return static_cast<SOCKET>(socket.get());
}

int clampedLength(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, 1 << 30));
}

}  // namespace

RawClient::RawClient(const Endpoint& endpoint, int receiveBuffer) {
    sockaddr_storage name{};
    const int length = socketAddress(endpoint, name);
    socket_ = streamSocket(name.ss_family);
    if (receiveBuffer > 0) {
        ::setsockopt(socketOf(socket_), SOL_SOCKET, SO_RCVBUF,
                     reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
    }
    // Guards against a hang only.
    const DWORD patience = 60000;
    ::setsockopt(socketOf(socket_), SOL_SOCKET, SO_RCVTIMEO,
                 reinterpret_cast<const char*>(&patience), sizeof patience);
    if (::connect(socketOf(socket_), reinterpret_cast<const sockaddr*>(&name), length) != 0) {
        throwSocketError("connect");
    }
}

void RawClient::send(std::string_view octets) {
    while (!octets.empty()) {
        const int sent = ::send(socketOf(socket_), octets.data(), clampedLength(octets.size()), 0);
        if (sent == SOCKET_ERROR) {
            return;
        }
        octets.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string RawClient::readAll() {
    std::string received;
    char buffer[65536];
    for (;;) {
        const int count = ::recv(socketOf(socket_), buffer, sizeof buffer, 0);
        if (count > 0) {
            received.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        const int error = count == 0 ? 0 : ::WSAGetLastError();
        if (count == 0 || error == WSAECONNRESET || error == WSAECONNABORTED) {
            return received;
        }
        if (error == WSAETIMEDOUT) {
            throw std::runtime_error("the server neither answered nor closed");
        }
        throw std::system_error(error, std::system_category(), "recv");
    }
}

bool RawClient::ended() {
    WSAPOLLFD entry{socketOf(socket_), POLLRDNORM, 0};
    if (::WSAPoll(&entry, 1, 0) <= 0) {
        return false;
    }
    if ((entry.revents & (POLLHUP | POLLERR)) != 0) {
        return true;
    }
    char octet = 0;
    const int count = ::recv(socketOf(socket_), &octet, 1, MSG_PEEK);
    return count == 0 || (count == SOCKET_ERROR && ::WSAGetLastError() == WSAECONNRESET);
}

void RawClient::abort() {
    const linger reset{1, 0};
    ::setsockopt(socketOf(socket_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                 sizeof reset);
    socket_.reset();
}

bool connects(const Endpoint& endpoint) {
    sockaddr_storage name{};
    const int length = socketAddress(endpoint, name);
    const http::UniqueSocket socket = streamSocket(name.ss_family);
    if (::connect(socketOf(socket), reinterpret_cast<const sockaddr*>(&name), length) == 0) {
        return true;
    }
    if (::WSAGetLastError() != WSAECONNREFUSED) {
        throwSocketError(("connect " + endpoint.address).c_str());
    }
    return false;
}

}  // namespace vistrel::support
