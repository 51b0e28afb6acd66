#include "platform/http/PosixSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/http/Limits.h"

namespace vistrel::http {

posix::UniqueFd openListener(std::uint16_t port) {
    posix::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        throw std::system_error(errno, std::generic_category(), "cannot create a socket");
    }
    const int on = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot set SO_REUSEADDR");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot bind 0.0.0.0:" + std::to_string(port));
    }
    if (::listen(fd.get(), kListenBacklog) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot listen on 0.0.0.0:" + std::to_string(port));
    }
    return fd;
}

std::uint16_t boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot read the bound port");
    }
    return ntohs(address.sin_port);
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
