#include <windows.h>

#include <system_error>

#include "app/core/PathChecks.h"
#include "platform/win32/OpenFile.h"
#include "platform/win32/WideText.h"

namespace vistrel::app {
namespace {

// What the path leads to, links and junctions followed (the handle is opened on their target).
std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(const std::string& path) {
    // No access asked beyond the attributes, every sharing allowed: a writer is never disturbed.
    const win32::UniqueHandle file = win32::openFile(path, FILE_READ_ATTRIBUTES, win32::kShareAll,
                                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!file || ::GetFileInformationByHandle(file.get(), &info) == 0) {
        return std::nullopt;
    }
    // A pipe or a device opened by name is no file of a file system.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    return info;
}

std::size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

// The attributes of the entry itself, a link not followed; nothing with the error when none.
std::optional<DWORD> AttributesOf(const std::string& path, DWORD& error) {
    std::wstring wide;
    try {
        wide = win32::toWide(path);
    } catch (const std::system_error&) {
        error = ERROR_NO_UNICODE_TRANSLATION;
        return std::nullopt;
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = ::GetLastError();
        return std::nullopt;
    }
    return attributes;
}

}  // namespace

std::optional<TFolderId> FolderIdOf(const std::string& path) {
    const auto info = InformationOf(path);
    if (!info || (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::nullopt;
    }
    return TFolderId{info->dwVolumeSerialNumber,
                     (std::uint64_t{info->nFileIndexHigh} << 32) | info->nFileIndexLow};
}

std::optional<TFolderId> ContainingFolderIdOf(const std::string& path) {
    const std::size_t separator = LastSeparator(path);
    if (separator == std::string::npos) {
        return FolderIdOf(".");
    }
    // "C:\x" is held by "C:\", not by "C:" (the drive's current folder).
    const bool root = separator == 0 || (separator == 2 && path[1] == ':');
    return FolderIdOf(path.substr(0, root ? separator + 1 : separator));
}

bool IsRegularFile(const std::string& path) {
    const auto info = InformationOf(path);
    return info && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool NothingAt(const std::string& path) {
    DWORD error = 0;
    if (AttributesOf(path, error)) {
        return false;
    }
    if (error == ERROR_FILE_NOT_FOUND) {
        return true;
    }
    if (error != ERROR_PATH_NOT_FOUND) {
        return false;  // no permission, a name that no file can have, …
    }
    // A missing folder on the way says the same as on Linux: the name is free once the nearest
    // thing that is there is a folder. A file where a folder should be is not "nothing".
    std::string above = path;
    for (;;) {
        const std::size_t separator = LastSeparator(above);
        if (separator == std::string::npos || separator == 0) {
            return false;
        }
        above.resize(separator);
        const auto attributes = AttributesOf(above, error);
        if (attributes) {
            return (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        }
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            return false;
        }
    }
}

}  // namespace vistrel::app
