#pragma once

#include <cstdint>

namespace vistrel::http {

// Raises the process's soft limit of open descriptors to its hard limit, so that many idle
// connections do not starve the service. Returns the soft limit in force afterwards (0 when it
// cannot be read).
std::uint64_t raiseOpenFileLimit();

}  // namespace vistrel::http
