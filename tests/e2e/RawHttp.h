#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/HttpClient.h"

namespace vistrel::e2e {

inline constexpr std::uint16_t kPort = 56789;

// Where the program listens without settings.
inline const support::Endpoint kProgram{"127.0.0.1", kPort};

// Sends the bytes as they are on a new connection and reads until the server closes it.
// Returns nothing when the server closed the connection without answering. Throws when the
// connection is refused.
std::optional<support::HttpAnswer> Exchange(const std::string& request,
                                            const support::Endpoint& endpoint = kProgram);

// "GET <target> HTTP/1.1" with a Host header.
std::optional<support::HttpAnswer> Get(const std::string& target,
                                       const std::string& method = "GET");

// A port that nothing listens on just now, for a program started with --port; a different one
// at every call.
std::uint16_t FreePort();

// Width and height from a JPEG's start-of-frame segment.
std::optional<std::pair<int, int>> JpegSize(const std::string& bytes);

// A request for target to the program under test, as a test sends it.
using TGet = std::function<std::optional<support::HttpAnswer>(const std::string& target)>;

// The size of the photo "/image" answers at index, asked through get (1 × 1 while there is none);
// nothing when the answer is no 200.
std::optional<std::pair<int, int>> ImageSize(const TGet& get, int index);

// Polls "/image" at index through get until something other than the 1 × 1 marker comes back;
// nothing after a minute, which guards against a hang only.
std::optional<std::pair<int, int>> AwaitImage(const TGet& get, int index);

}  // namespace vistrel::e2e
