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

// Sends the bytes as they are on a new connection and reads until the server closes it.
// Returns nothing when the server closed the connection without answering.
std::optional<THttpAnswer> Exchange(const std::string& request);

// "GET <target> HTTP/1.1" with a Host header.
std::optional<THttpAnswer> Get(const std::string& target, const std::string& method = "GET");

// Width and height from a JPEG's start-of-frame segment.
std::optional<std::pair<int, int>> JpegSize(const std::string& bytes);

}  // namespace vistrel::e2e
