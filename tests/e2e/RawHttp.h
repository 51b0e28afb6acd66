#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vistrel::e2e {

inline constexpr std::uint16_t kPort = 56789;

struct THttpAnswer {
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;

    // The value of the first header of that name (compared without regard to case).
    std::optional<std::string> Header(const std::string& name) const;
    std::vector<std::string> HeaderNames() const;
};

// Where the program listens: by default where it listens without settings.
struct TEndpoint {
    std::string address = "127.0.0.1";  // an IPv4 or IPv6 literal
    std::uint16_t port = kPort;
};

// Sends the bytes as they are on a new connection and reads until the server closes it.
// Returns nothing when the server closed the connection without answering. Throws when the
// connection is refused.
std::optional<THttpAnswer> Exchange(const std::string& request, const TEndpoint& endpoint = {});

// "GET <target> HTTP/1.1" with a Host header.
std::optional<THttpAnswer> Get(const std::string& target, const std::string& method = "GET");

// True when a connection to endpoint is accepted, false when it is refused.
bool Connects(const TEndpoint& endpoint);

// A port that nothing listens on just now, for a program started with --port; a different one
// at every call.
std::uint16_t FreePort();

// Width and height from a JPEG's start-of-frame segment.
std::optional<std::pair<int, int>> JpegSize(const std::string& bytes);

}  // namespace vistrel::e2e
