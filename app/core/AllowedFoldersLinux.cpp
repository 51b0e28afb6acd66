#include "app/core/AllowedFolders.h"

namespace vistrel::app {

bool SameName(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a == b;
}

}  // namespace vistrel::app
