/*
 * Converts between UTF-8 text and std::filesystem::path through UTF-16, the form a path holds on
 * Windows.
 */
#include "platform/os/Utf8Path.h"

#include "platform/win32/WideText.h"

namespace vistrel::os {

std::filesystem::path utf8Path(std::string_view utf8) {
    return std::filesystem::path(win32::toWide(utf8));
}

std::string utf8Of(const std::filesystem::path& path) {
    return win32::fromWide(path.native());
}

}  // namespace vistrel::os
