#include "platform/http/OpenFileLimit.h"

#include <algorithm>

#include "platform/http/Limits.h"

namespace vistrel::http {

std::size_t connectionCapFor(std::uint64_t softLimit) {
    const std::uint64_t spare = softLimit - std::min(softLimit, kReservedDescriptors);
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(spare / 2, 1, std::uint64_t{kMaxConnections}));
}

}  // namespace vistrel::http
