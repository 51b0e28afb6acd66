#pragma once

// The watched folder's name as every watcher takes it, whatever the system's notification API.
#include <string>

namespace vistrel::watch {

// The folder as SetDirectory keeps it: every leading and trailing character with code 32 or less
// removed (octets of UTF-8 beyond ASCII stay).
std::string TrimControls(const std::string& value);

// Whether a folder named a is the one already held as b, where names differ in case: the ASCII
// letters a-z and A-Z count as equal, every other octet must match (letters beyond ASCII in
// another case count as another folder, and the watcher restarts on them).
bool SameFolderIgnoringAsciiCase(const std::string& a, const std::string& b);

}  // namespace vistrel::watch
