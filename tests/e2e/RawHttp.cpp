#include "RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <set>
#include <stdexcept>

namespace vistrel::e2e {
namespace {

// Guards against a hang only.
constexpr int kPatienceMs = 60000;

class TSocket {
  public:
    explicit TSocket(int family = AF_INET) : fd_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0) {
            throw std::runtime_error("socket failed");
        }
    }
    ~TSocket() { ::close(fd_); }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return fd_; }

  private:
    int fd_;
};

// The endpoint as a socket address; its length.
socklen_t Address(const TEndpoint& endpoint, sockaddr_storage& name) {
    name = {};
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&name);
        ::inet_pton(AF_INET, endpoint.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(endpoint.port);
        return sizeof *v4;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&name);
    if (::inet_pton(AF_INET6, endpoint.address.c_str(), &v6->sin6_addr) != 1) {
        throw std::runtime_error("not an address: " + endpoint.address);
    }
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(endpoint.port);
    return sizeof *v6;
}

bool WaitReadable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, kPatienceMs) == 1;
}

THttpAnswer Parse(const std::string& raw) {
    THttpAnswer answer;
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

}  // namespace

std::optional<std::string> THttpAnswer::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (::strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> THttpAnswer::HeaderNames() const {
    std::vector<std::string> names;
    for (const auto& header : headers) {
        names.push_back(header.first);
    }
    return names;
}

bool Connects(const TEndpoint& endpoint) {
    sockaddr_storage name{};
    const socklen_t length = Address(endpoint, name);
    TSocket socket(name.ss_family);
    if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&name), length) == 0) {
        return true;
    }
    if (errno != ECONNREFUSED) {
        throw std::runtime_error("connecting failed otherwise than refused");
    }
    return false;
}

std::uint16_t FreePort() {
    // Never the same one twice in a run: a test may want several programs on different ports.
    static std::set<std::uint16_t> handedOut;
    for (;;) {
        TSocket socket;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        if (::bind(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            ::getsockname(socket.Fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot find a free port");
        }
        if (handedOut.insert(ntohs(address.sin_port)).second) {
            return ntohs(address.sin_port);
        }
    }
}

std::optional<THttpAnswer> Exchange(const std::string& request, const TEndpoint& endpoint) {
    sockaddr_storage name{};
    const socklen_t length = Address(endpoint, name);
    TSocket socket(name.ss_family);
    if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&name), length) != 0) {
        throw std::runtime_error("cannot connect to the program");
    }
    // The server may close while a refused request is still being sent.
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t written =
            ::send(socket.Fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (written <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(written);
    }
    std::string raw;
    char buffer[65536];
    for (;;) {
        if (!WaitReadable(socket.Fd())) {
            throw std::runtime_error("no answer and no close from the program");
        }
        const ssize_t got = ::recv(socket.Fd(), buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        raw.append(buffer, static_cast<std::size_t>(got));
    }
    if (raw.empty()) {
        return std::nullopt;
    }
    return Parse(raw);
}

std::optional<THttpAnswer> Get(const std::string& target, const std::string& method) {
    return Exchange(method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

std::optional<std::pair<int, int>> JpegSize(const std::string& bytes) {
    auto byteAt = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    if (bytes.size() < 4 || byteAt(0) != 0xFF || byteAt(1) != 0xD8) {
        return std::nullopt;
    }
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (byteAt(at) != 0xFF) {
            return std::nullopt;
        }
        const unsigned marker = byteAt(at + 1);
        const std::size_t length = (byteAt(at + 2) << 8) | byteAt(at + 3);
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            if (at + 9 > bytes.size()) {
                return std::nullopt;
            }
            const int height = (byteAt(at + 5) << 8) | byteAt(at + 6);
            const int width = (byteAt(at + 7) << 8) | byteAt(at + 8);
            return std::make_pair(width, height);
        }
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace vistrel::e2e
