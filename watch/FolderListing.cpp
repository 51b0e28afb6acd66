#include "watch/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <memory>

namespace vistrel::watch {

namespace {
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
}  // namespace

std::optional<std::vector<TFolderEntry>> ListFolder(const std::string& path) {
    const std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
    if (!dir) {
        return std::nullopt;
    }
    std::vector<TFolderEntry> entries;
    while (const dirent* entry = readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        TFolderEntry folderEntry{entry->d_name, false, 0};
        if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(info.st_mode)) {
                folderEntry.isFolder = true;
                folderEntry.device = info.st_dev;
            } else if (entry->d_type == DT_DIR) {
                continue;  // gone since it was listed
            }
        }
        entries.push_back(std::move(folderEntry));
    }
    return entries;
}

std::optional<timespec> CreationTime(const std::string& path) {
    struct statx info = {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &info) != 0) {
        return std::nullopt;
    }
    const statx_timestamp& stamp =
        (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_ctime;
    return timespec{static_cast<time_t>(stamp.tv_sec), static_cast<long>(stamp.tv_nsec)};
}

timespec FileClockNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

}  // namespace vistrel::watch
