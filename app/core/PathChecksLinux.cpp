#include "app/core/PathChecks.h"

#include <sys/stat.h>

#include <cerrno>

namespace vistrel::app {

std::optional<TFolderId> FolderIdOf(const std::string& path) {
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return TFolderId{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<TFolderId> ContainingFolderIdOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return FolderIdOf(".");
    }
    return FolderIdOf(slash == 0 ? "/" : path.substr(0, slash));
}

bool IsRegularFile(const std::string& path) {
    struct stat entry = {};
    return ::stat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
}

bool NothingAt(const std::string& path) {
    struct stat entry = {};
    return ::lstat(path.c_str(), &entry) != 0 && errno == ENOENT;
}

}  // namespace vistrel::app
