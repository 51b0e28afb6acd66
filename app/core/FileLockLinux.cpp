#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/core/FileLock.h"
#include "platform/posix/FileSystems.h"
#include "platform/posix/RetryOnInterrupt.h"
#include "platform/posix/UniqueFd.h"

namespace vistrel::app {
namespace {

TFileStamp StampOf(const struct stat& info) {
    return {static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

}  // namespace

std::optional<TOpenProbe> ProbeOpenByOthers(const std::string& path) {
    // O_NONBLOCK: a FIFO must not wait for a writer, and another program's lease must make the
    // open fail rather than wait.
    const posix::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        if (errno == EWOULDBLOCK) {
            return TOpenProbe{TOpenByOthers::Yes, {}};
        }
        return std::nullopt;
    }
    struct stat info = {};
    if (::fstat(file.get(), &info) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        return TOpenProbe{TOpenByOthers::No, StampOf(info)};
    }
    // Granted only while ours is the file's one open descriptor; released at once.
    if (::fcntl(file.get(), F_SETLEASE, F_WRLCK) == 0) {
        ::fcntl(file.get(), F_SETLEASE, F_UNLCK);
        return TOpenProbe{TOpenByOthers::No, StampOf(info)};
    }
    if (errno == EAGAIN && !posix::isNetworkFileSystem(file.get())) {
        return TOpenProbe{TOpenByOthers::Yes, StampOf(info)};
    }
    // EACCES (another owner's file, no CAP_LEASE), EINVAL (no leases here), network file systems.
    return TOpenProbe{TOpenByOthers::Unknown, StampOf(info)};
}

std::vector<std::uint8_t> ReadLeadingBytes(const std::string& path, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    const posix::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    std::size_t filled = 0;
    while (file.get() >= 0 && filled < count) {
        const ssize_t got = posix::retryOnInterrupt([&] {
            return ::pread(file.get(), bytes.data() + filled, count - filled,
                           static_cast<off_t>(filled));
        });
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace vistrel::app
