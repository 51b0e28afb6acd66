#pragma once

#include <string>

namespace vistrel::app {

// Removes the file at path (UTF-8); a file that cannot be removed stays, without a word.
void RemoveFileQuietly(const std::string& path);

}  // namespace vistrel::app
