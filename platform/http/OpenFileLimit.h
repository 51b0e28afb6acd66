#pragma once

#include <cstddef>
#include <cstdint>

namespace vistrel::http {

// Raises the process's soft limit of open descriptors to its hard limit, so that many idle
// connections do not starve the service. Returns the soft limit in force afterwards (0 when it
// cannot be read).
std::uint64_t raiseOpenFileLimit();

// The most connections a server keeps open under this soft limit of descriptors, leaving
// kReservedDescriptors to the rest of the program (at least one).
std::size_t connectionCapFor(std::uint64_t softLimit);

// The same under the process's current soft limit.
std::size_t connectionCap();

}  // namespace vistrel::http
