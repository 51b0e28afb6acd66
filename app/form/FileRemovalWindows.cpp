#include <windows.h>

#include <string>

#include "FileRemoval.h"

namespace vistrel::app {

void RemoveFileQuietly(const std::string& path) {
    // Paths are UTF-8 inside; the API takes UTF-16.
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                          static_cast<int>(path.size()), nullptr, 0);
    if (units <= 0) {
        return;
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                        wide.data(), units);
    // A photo being sent is open without FILE_SHARE_DELETE only if the sender chose so; then it
    // stays until the next forget.
    DeleteFileW(wide.c_str());
}

}  // namespace vistrel::app
