#pragma once

#include <optional>
#include <string>

namespace vistrel::posix {

// Where an open file or folder really is: the system's name for the descriptor, every link
// resolved; nothing when it has none (a file removed meanwhile still has one, ending in
// " (deleted)").
std::optional<std::string> realPathOf(int fd);

}  // namespace vistrel::posix
