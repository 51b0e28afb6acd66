#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/core/FileLock.h"
#include "platform/win32/OpenFile.h"

namespace vistrel::app {
namespace {

// FILETIME counts 100 ns steps since 1601; the stamp, nanoseconds since 1970 as on Linux. Times
// past 2262, the last that 64 bits of nanoseconds hold, stay at that end (and those before 1678 at
// the other) rather than overflow.
std::int64_t NanosecondsOf(const FILETIME& time) {
    constexpr std::int64_t kUnixEpoch = 116'444'736'000'000'000;  // 1970 in FILETIME steps
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 100;
    const std::uint64_t steps = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    if (steps > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return kLimit * 100;
    }
    const std::int64_t since = static_cast<std::int64_t>(steps) - kUnixEpoch;
    return std::clamp(since, -kLimit, kLimit) * 100;
}

TFileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {(std::int64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
            NanosecondsOf(info.ftLastWriteTime)};
}

}  // namespace

// On Windows the question is an exclusive open: with no sharing at all it fails while any other
// handle that may read or write the file is open (the camera's writer, a scanner, a copy), and the
// system answers it alike on local disks and network shares, so the answer is never Unknown. Only
// read access is asked: as on Linux, a read-only photo is converted rather than holding up the
// queue behind it for the rest of the watch.
std::optional<TOpenProbe> ProbeOpenByOthers(const std::string& path) {
    const win32::UniqueHandle query = win32::openFile(path, FILE_READ_ATTRIBUTES, win32::kShareAll,
                                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!query || ::GetFileInformationByHandle(query.get(), &info) == 0) {
        return std::nullopt;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        ::GetFileType(query.get()) != FILE_TYPE_DISK) {
        return TOpenProbe{TOpenByOthers::No, StampOf(info)};
    }
    const win32::UniqueHandle exclusive =
        win32::openFile(path, GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (exclusive) {
        return TOpenProbe{TOpenByOthers::No, StampOf(info)};
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        return TOpenProbe{TOpenByOthers::Yes, StampOf(info)};
    }
    return std::nullopt;  // gone meanwhile, or not ours to read: the conversion's read says so
}

std::vector<std::uint8_t> ReadLeadingBytes(const std::string& path, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // Every sharing allowed: a peek must not make a writer's open fail.
    const win32::UniqueHandle file =
        win32::openFile(path, GENERIC_READ, win32::kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    std::size_t filled = 0;
    while (file && filled < count) {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(count - filled, 1u << 20));
        if (::ReadFile(file.get(), bytes.data() + filled, want, &got, nullptr) == 0 || got == 0) {
            break;
        }
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace vistrel::app
