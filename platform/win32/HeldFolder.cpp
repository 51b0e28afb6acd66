#include "platform/os/HeldFolder.h"

#include <system_error>
#include <utility>

#include "platform/win32/OpenFile.h"
#include "platform/win32/WideText.h"

namespace vistrel::os {
namespace {

// The folder itself: a link or junction at path is opened as what it is, never followed.
win32::UniqueHandle OpenItself(const std::string& path) {
    return win32::openFile(path, FILE_READ_ATTRIBUTES, win32::kShareAll, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

// The identity of a plain folder (no reparse point); nothing for anything else.
std::optional<FolderIdentity> PlainFolderIdentity(HANDLE folder) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (::GetFileInformationByHandle(folder, &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::nullopt;
    }
    return FolderIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::string WithoutFinalSeparator(std::string path) {
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) {
        path.pop_back();
    }
    return path;
}

}  // namespace

HeldFolder HeldFolder::open(const std::string& path) {
    const win32::UniqueHandle handle = OpenItself(WithoutFinalSeparator(path));
    if (!handle) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "opening the folder " + path);
    }
    const bool separated = !path.empty() && (path.back() == '\\' || path.back() == '/');
    HeldFolder held(kNone, separated ? path : path + "\\");
    held.identity_ = PlainFolderIdentity(handle.get());
    if (!held.held()) {
        throw std::system_error(ERROR_DIRECTORY, std::system_category(),
                                "opening the folder " + path);
    }
    return held;
}

HeldFolder::HeldFolder(Native native, std::string path) : native_(native), path_(std::move(path)) {}

void HeldFolder::close() noexcept {
    if (native_ != kNone) {
        ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(native_, kNone)));
    }
}

bool HeldFolder::atItsPath() const {
    if (!held()) {
        return false;
    }
    const win32::UniqueHandle there = OpenItself(WithoutFinalSeparator(path_));
    return there && PlainFolderIdentity(there.get()) == identity_;
}

bool HeldFolder::removeFile(std::string_view name) const noexcept {
    if (!held() || name.empty()) {
        return false;
    }
    try {
        // DeleteFileW removes a link itself and never a folder.
        return ::DeleteFileW(win32::toWide(path_ + std::string(name)).c_str()) != 0;
    } catch (...) {
        return false;  // not UTF-8, or no memory for the name
    }
}

}  // namespace vistrel::os
