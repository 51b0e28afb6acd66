#include "platform/http/PosixSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/http/Limits.h"

namespace vistrel::http {

namespace {

sockaddr_storage boundName(int fd) {
    sockaddr_storage name{};
    socklen_t length = sizeof name;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&name), &length) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot read the bound address");
    }
    return name;
}

}  // namespace

posix::UniqueFd openListener(const std::string& address, std::uint16_t port) {
    sockaddr_storage name{};
    socklen_t length = 0;
    std::string shown = address + ":" + std::to_string(port);
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&name);
        ::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&name);
               ::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
        shown = "[" + address + "]:" + std::to_string(port);
    } else {
        throw std::system_error(EINVAL, std::generic_category(),
                                "not an IPv4 or IPv6 address: " + address);
    }
    posix::UniqueFd fd(::socket(name.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        throw std::system_error(errno, std::generic_category(), "cannot create a socket");
    }
    const int on = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot set SO_REUSEADDR");
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&name), length) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot bind " + shown);
    }
    if (::listen(fd.get(), kListenBacklog) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot listen on " + shown);
    }
    return fd;
}

std::uint16_t boundPort(int fd) {
    const sockaddr_storage name = boundName(fd);
    if (name.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&name)->sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in*>(&name)->sin_port);
}

bool isIpv6(int fd) {
    return boundName(fd).ss_family == AF_INET6;
}

Accepted acceptConnection(int listener) {
    Accepted result;
    result.fd =
        posix::UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (result.fd) {
        return result;
    }
    switch (errno) {
        case EAGAIN:  // also EWOULDBLOCK on Linux
            result.error = AcceptError::TryLater;
            break;
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            result.error = AcceptError::Transient;
            break;
        default:  // EMFILE, ENFILE, ENOBUFS, ENOMEM and anything unforeseen: never spin on it
            result.error = AcceptError::Exhausted;
            break;
    }
    return result;
}

}  // namespace vistrel::http
