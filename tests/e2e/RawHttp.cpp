#include "RawHttp.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/posix/UniqueFd.h"

namespace vistrel::e2e {
namespace {

constexpr auto kImagePatience = std::chrono::seconds(60);
constexpr auto kPollStep = std::chrono::milliseconds(50);

}  // namespace

std::optional<std::pair<int, int>> ImageSize(const TGet& get, int index) {
    const auto answer = get("/image?index=" + std::to_string(index));
    if (!answer || answer->statusLine != "HTTP/1.1 200 OK") {
        return std::nullopt;
    }
    return JpegSize(answer->body);
}

std::optional<std::pair<int, int>> AwaitImage(const TGet& get, int index) {
    const auto deadline = std::chrono::steady_clock::now() + kImagePatience;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto size = ImageSize(get, index);
        if (size && *size != std::pair{1, 1}) {
            return size;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return std::nullopt;
}

std::uint16_t FreePort() {
    // Never the same one twice in a run: a test may want several programs on different ports.
    static std::set<std::uint16_t> handedOut;
    for (;;) {
        const posix::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot find a free port");
        }
        if (handedOut.insert(ntohs(address.sin_port)).second) {
            return ntohs(address.sin_port);
        }
    }
}

std::optional<support::HttpAnswer> Exchange(const std::string& request,
                                            const support::Endpoint& endpoint) {
    const std::string raw = support::exchange(endpoint, request);
    if (raw.empty()) {
        return std::nullopt;
    }
    return support::parseAnswer(raw);
}

std::optional<support::HttpAnswer> Get(const std::string& target, const std::string& method) {
    return Exchange(method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

std::optional<std::pair<int, int>> JpegSize(const std::string& bytes) {
    auto byteAt = [&bytes](std::size_t at) {
        return static_cast<unsigned char>(bytes[at]);
    };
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
