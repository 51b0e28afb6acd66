#include "platform/win32/OpenFile.h"

#include <cerrno>
#include <random>
#include <system_error>

#include "platform/win32/WideText.h"

namespace vistrel::win32 {

UniqueHandle openFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                      DWORD flags) {
    std::wstring wide;
    try {
        wide = toWide(path);
    } catch (const std::system_error&) {
        ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return UniqueHandle();
    }
    return UniqueHandle(
        ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr));
}

UniqueHandle createTemporaryFile(const std::string& folder, const std::string& prefix,
                                 std::string& path) {
    // Tries before giving up: names clash only when someone makes them on purpose.
    constexpr int kAttempts = 100;
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name = folder + prefix;
        for (int i = 0; i < 6; ++i) {
            name += kLetters[pick(random)];
        }
        // DELETE: so that it can be renamed into place through this handle's name while open.
        UniqueHandle file = openFile(name, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        if (file) {
            path = std::move(name);
            return file;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return UniqueHandle();
}

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kDiskQuotaExceeded:
            return ENOSPC;  // the C library has no EDQUOT here
        case ERROR_NOT_ENOUGH_QUOTA:
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        default:
            return EIO;
    }
}

}  // namespace vistrel::win32
