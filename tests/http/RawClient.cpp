#include "RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <regex>
#include <stdexcept>
#include <system_error>

namespace vistrel::http::test {

RawClient::RawClient(std::uint16_t port, int receiveBuffer)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (!fd_) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    if (receiveBuffer > 0) {
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    const timeval patience{30, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::system_error(errno, std::generic_category(), "connect");
    }
}

void RawClient::send(std::string_view octets) {
    while (!octets.empty()) {
        const ssize_t sent = ::send(fd_.get(), octets.data(), octets.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // the server may close early on purpose; the answer tells
        }
        octets.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string RawClient::readAll() {
    std::string received;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::recv(fd_.get(), buffer, sizeof buffer, 0);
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
    pollfd entry{fd_.get(), POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) {
        return false;
    }
    char octet = 0;
    const ssize_t count = ::recv(fd_.get(), &octet, 1, MSG_PEEK | MSG_DONTWAIT);
    return count == 0 || (count < 0 && errno == ECONNRESET);
}

void RawClient::abort() {
    const linger reset{1, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    fd_.reset();
}

std::string exchange(std::uint16_t port, std::string_view request) {
    RawClient client(port);
    client.send(request);
    return client.readAll();
}

std::string withoutDate(std::string answer) {
    static const std::regex date(
        "\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} "
        "GMT\r\n");
    return std::regex_replace(answer, date, "\r\nDate: *\r\n",
                              std::regex_constants::format_first_only);
}

}  // namespace vistrel::http::test
