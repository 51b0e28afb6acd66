#include <unistd.h>

#include "FileRemoval.h"

namespace vistrel::app {

void RemoveFileQuietly(const std::string& path) {
    // A send in progress keeps its open descriptor, so a photo being sent is not cut off.
    ::unlink(path.c_str());
}

}  // namespace vistrel::app
