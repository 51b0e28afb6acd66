#pragma once

// The watched folder's name as every watcher takes it, whatever the system's notification API.
#include <string>

namespace vistrel::watch {

// The folder as SetDirectory keeps it: every leading and trailing character with code 32 or less
// removed (octets of UTF-8 beyond ASCII stay).
std::string TrimControls(const std::string& value);

}  // namespace vistrel::watch
