#pragma once

#include <optional>
#include <string>

namespace vistrel::os {

// The folder at path, opened (links followed, "." and ".." taken as the system takes them) and
// named as the system names what it opened: an absolute path without any link in it. Nothing when
// no folder can be opened there. platform/posix and platform/win32 implement it.
std::optional<std::string> realFolderPath(const std::string& path);

}  // namespace vistrel::os
