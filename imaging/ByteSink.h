#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace vistrel::imaging {

// Where an encoder's bytes go: writes all of them and returns 0, or the errno value of the failure
// (ENOSPC for a full disk; EIO where the system names no other).
using ByteSink = std::function<int(std::span<const std::uint8_t>)>;

}  // namespace vistrel::imaging
