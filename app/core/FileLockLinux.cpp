#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "app/core/FileLock.h"

namespace vistrel::app {
namespace {

class TDescriptor {
  public:
    explicit TDescriptor(int fd) : fd_(fd) {}
    ~TDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

// Network file systems refuse a lease for reasons of their own (no oplock from the server), so
// there a refusal does not mean that another program holds the file.
bool IsNetworkFileSystem(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x00C36400UL:  // Ceph
        case AFS_SUPER_MAGIC:
        case V9FS_MAGIC:
        case CODA_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

TFileStamp StampOf(const struct stat& info) {
    return {static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

}  // namespace

std::optional<TOpenProbe> ProbeOpenByOthers(const std::string& path) {
    // Another program that opens the file in the instant we hold the lease breaks it, and the
    // kernel tells us with SIGIO, whose default action would end the process.
    static std::once_flag ignoreBreaks;
    std::call_once(ignoreBreaks, [] { ::signal(SIGIO, SIG_IGN); });

    // O_NONBLOCK: a FIFO must not wait for a writer, and another program's lease must make the
    // open fail rather than wait.
    const TDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) {
        if (errno == EWOULDBLOCK) {
            return TOpenProbe{TOpenByOthers::Yes, {}};
        }
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        return TOpenProbe{TOpenByOthers::No, StampOf(info)};
    }
    // Granted only while ours is the file's one open descriptor; released at once.
    if (::fcntl(file.Get(), F_SETLEASE, F_WRLCK) == 0) {
        ::fcntl(file.Get(), F_SETLEASE, F_UNLCK);
        return TOpenProbe{TOpenByOthers::No, StampOf(info)};
    }
    if (errno == EAGAIN && !IsNetworkFileSystem(file.Get())) {
        return TOpenProbe{TOpenByOthers::Yes, StampOf(info)};
    }
    // EACCES (another owner's file, no CAP_LEASE), EINVAL (no leases here), network file systems.
    return TOpenProbe{TOpenByOthers::Unknown, StampOf(info)};
}

}  // namespace vistrel::app
