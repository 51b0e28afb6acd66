#include "platform/os/Utf8Path.h"

namespace vistrel::os {

std::filesystem::path utf8Path(std::string_view utf8) {
    return std::filesystem::path(utf8);
}

std::string utf8Of(const std::filesystem::path& path) {
    return path.native();
}

}  // namespace vistrel::os
