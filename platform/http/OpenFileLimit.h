#pragma once

#include <cstddef>
#include <cstdint>

namespace vistrel::http {

// Raises the process's soft limit of open descriptors to its hard limit, so that many idle
// connections do not starve the service. Returns the soft limit in force afterwards (0 when it
// cannot be read, and on Windows, which has no such limit).
std::uint64_t raiseOpenFileLimit();

// Puts the soft limit back to what it was before the last raise, if there was one. Made for the
// child of a fork() before it starts another program, which must not inherit a limit that only
// this service wants (select() and old programs break beyond 1024); async-signal-safe.
void restoreOpenFileLimit() noexcept;

// The most connections a server keeps open under this soft limit of descriptors, leaving
// kReservedDescriptors to the rest of the program (at least one, at most kMaxConnections).
std::size_t connectionCapFor(std::uint64_t softLimit);

// The same under the process's current soft limit; kMaxConnections on Windows, which has no such
// limit.
std::size_t connectionCap();

}  // namespace vistrel::http
