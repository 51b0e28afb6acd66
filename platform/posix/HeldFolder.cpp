#include "platform/os/HeldFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace vistrel::os {
namespace {

FolderIdentity IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

HeldFolder HeldFolder::open(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const int fd =
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "opening the folder " + path);
    }
    HeldFolder held(static_cast<Native>(fd), path.ends_with('/') ? path : path + '/');
    if (!held.held()) {
        throw std::system_error(errno, std::generic_category(), "examining the folder " + path);
    }
    return held;
}

HeldFolder::HeldFolder(Native native, std::string path) : native_(native), path_(std::move(path)) {
    struct stat info = {};
    if (::fstat(static_cast<int>(native_), &info) == 0) {
        identity_ = IdentityOf(info);
    }
}

void HeldFolder::close() noexcept {
    if (native_ != kNone) {
        ::close(static_cast<int>(std::exchange(native_, kNone)));
    }
}

bool HeldFolder::atItsPath() const {
    if (!held()) {
        return false;
    }
    // lstat on the name without its final "/" (which would follow a link): a link put in its
    // place is no folder, whatever it leads to.
    std::string name = path_;
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back();
    }
    struct stat info = {};
    return ::lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           IdentityOf(info) == *identity_;
}

bool HeldFolder::removeFile(std::string_view name) const noexcept {
    if (!held() || name.empty()) {
        return false;
    }
    try {
        // Without AT_REMOVEDIR: a folder of that name stays; a link goes itself.
        return ::unlinkat(static_cast<int>(native_), std::string(name).c_str(), 0) == 0;
    } catch (...) {
        return false;  // no memory for the name
    }
}

}  // namespace vistrel::os
