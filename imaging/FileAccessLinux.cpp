#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "imaging/FileAccess.h"
#include "imaging/ProcessImage.h"
#include "platform/posix/FileSystems.h"
#include "platform/posix/UniqueFd.h"

namespace vistrel::imaging {
namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Holds a read lease while the file is read: a writer's open then waits for us (and the kernel
// signals SIGIO, which the process ignores) instead of changing the bytes under us.
class ReadLease {
  public:
    ReadLease(int fd, const std::string& path) : fd_(fd) {
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            held_ = true;
            return;
        }
        if (errno == EAGAIN && !posix::IsNetworkFileSystem(fd)) {
            throw FileBusyError("file is busy: " + path);
        }
        // EACCES (another owner's file), EINVAL (no leases here), network file systems: read
        // without a lease.
    }
    ~ReadLease() {
        if (held_) {
            ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        }
    }
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;

  private:
    int fd_;
    bool held_ = false;
};

// Reads until count bytes are in or the file ends; returns the count read.
std::size_t readFully(int fd, std::uint8_t* data, std::size_t count, const std::string& path) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, data + done, count - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("reading " + path);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace

void ignoreLeaseBreakSignal() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGIO, SIG_IGN); });
}

std::optional<std::vector<std::uint8_t>> readSourceFile(
    const std::string& path, const std::function<bool(std::span<const std::uint8_t>)>& wanted) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const posix::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        // With O_NONBLOCK, another program's write lease makes the open fail instead of wait.
        if (errno == EWOULDBLOCK) {
            throw FileBusyError("file is busy: " + path);
        }
        throwErrno("opening " + path);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        throwErrno("examining " + path);
    }
    if (!S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const ReadLease lease(file.get(), path);

    std::vector<std::uint8_t> bytes(kProbeBytes);
    bytes.resize(readFully(file.get(), bytes.data(), bytes.size(), path));
    if (!wanted(bytes)) {
        return std::nullopt;
    }
    if (bytes.size() < kProbeBytes) {
        return bytes;
    }
    // The size is a hint only (without a lease the file may still change): read to the end. One
    // byte of room beyond it lets the read that finds the end do so without growing the buffer.
    std::size_t filled = bytes.size();
    bytes.resize(std::max<std::size_t>(static_cast<std::size_t>(info.st_size), filled) + 1);
    for (;;) {
        if (filled == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const std::size_t got =
            readFully(file.get(), bytes.data() + filled, bytes.size() - filled, path);
        filled += got;
        if (filled < bytes.size()) {
            break;
        }
    }
    bytes.resize(filled);
    return bytes;
}

OutputFile::OutputFile(const std::string& folder) {
    std::string pattern = folder + ".converting-XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        throwErrno("creating a file in " + folder);
    }
    temporaryPath_ = pattern;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!published_) {
        ::unlink(temporaryPath_.c_str());
    }
}

std::string OutputFile::publish(const std::function<std::string(unsigned attempt)>& nameFor) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        throwErrno("writing " + temporaryPath_);
    }
    for (unsigned attempt = 0;; ++attempt) {
        const std::string name = nameFor(attempt);
        if (::renameat2(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, name.c_str(),
                        RENAME_NOREPLACE) == 0) {
            published_ = true;
            return name;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            throwErrno("naming " + name);
        }
        // File systems without RENAME_NOREPLACE: a hard link also never replaces.
        if (::link(temporaryPath_.c_str(), name.c_str()) == 0) {
            ::unlink(temporaryPath_.c_str());
            published_ = true;
            return name;
        }
        if (errno != EEXIST) {
            throwErrno("naming " + name);
        }
    }
}

}  // namespace vistrel::imaging
