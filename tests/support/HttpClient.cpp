#include "tests/support/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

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

posix::UniqueFd streamSocket(int family) {
    posix::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    return fd;
}

}  // namespace

RawClient::RawClient(const Endpoint& endpoint, int receiveBuffer) {
    sockaddr_storage name{};
    const socklen_t length = socketAddress(endpoint, name);
    fd_ = streamSocket(name.ss_family);
    if (receiveBuffer > 0) {
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    // Guards against a hang only.
    const timeval patience{60, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&name), length) != 0) {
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
            return;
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

std::string exchange(const Endpoint& endpoint, std::string_view request) {
    RawClient client(endpoint);
    client.send(request);
    return client.readAll();
}

std::string exchange(std::uint16_t port, std::string_view request) {
    return exchange(Endpoint{"127.0.0.1", port}, request);
}

bool connects(const Endpoint& endpoint) {
    sockaddr_storage name{};
    const socklen_t length = socketAddress(endpoint, name);
    const posix::UniqueFd fd = streamSocket(name.ss_family);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&name), length) == 0) {
        return true;
    }
    if (errno != ECONNREFUSED) {
        throw std::system_error(errno, std::generic_category(), "connect " + endpoint.address);
    }
    return false;
}

std::optional<std::string> HttpAnswer::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (::strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> HttpAnswer::headerNames() const {
    std::vector<std::string> names;
    for (const auto& header : headers) {
        names.push_back(header.first);
    }
    return names;
}

HttpAnswer parseAnswer(const std::string& raw) {
    HttpAnswer answer;
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        throw std::runtime_error("answer without a complete head: " + raw);
    }
    std::size_t at = raw.find("\r\n");
    answer.statusLine = raw.substr(0, at);
    while (at < headEnd) {
        const std::size_t lineStart = at + 2;
        const std::size_t lineEnd = raw.find("\r\n", lineStart);
        const std::string line = raw.substr(lineStart, lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        answer.headers.emplace_back(line.substr(0, colon), value);
        at = lineEnd;
    }
    answer.body = raw.substr(headEnd + 4);
    return answer;
}

}  // namespace vistrel::support
