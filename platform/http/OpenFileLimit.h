#pragma once

#include <cstdint>

namespace vistrel::http {

// Raises the process's soft limit of open descriptors to its hard limit, so that many idle
// connections do not starve the service. Returns the soft limit in force afterwards (0 when it
// cannot be read).
std::uint64_t raiseOpenFileLimit();

// Puts the soft limit back to what it was before the last raise, if there was one. Made for the
// child of a fork() before it starts another program, which must not inherit a limit that only
// this service wants (select() and old programs break beyond 1024); async-signal-safe.
void restoreOpenFileLimit() noexcept;

}  // namespace vistrel::http
