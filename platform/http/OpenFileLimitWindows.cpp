#include "platform/http/Limits.h"
#include "platform/http/OpenFileLimit.h"

namespace vistrel::http {

// Windows has no per-process limit of open handles that a flood of connections would reach first
// (a process may hold millions): kMaxConnections alone bounds what the connections take there.

std::uint64_t raiseOpenFileLimit() {
    return 0;
}

void restoreOpenFileLimit() noexcept {}

std::size_t connectionCap() {
    return kMaxConnections;
}

}  // namespace vistrel::http
