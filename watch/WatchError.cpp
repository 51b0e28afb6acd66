#include "watch/WatchError.h"

namespace vistrel::watch {

std::string CannotOpenText(const std::string& directory, long error) {
    return "Error trying to create file handle for \"" + directory +
           "\". Error code: " + std::to_string(error);
}

std::string FolderGoneText(const std::string& directory, bool moved) {
    return "The watched folder \"" + directory + (moved ? "\" was moved away" : "\" was removed");
}

}  // namespace vistrel::watch
