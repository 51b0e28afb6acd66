#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "imaging/FileAccess.h"
#include "imaging/OpenedSource.h"
#include "imaging/ProcessImage.h"
#include "imaging/ResourceError.h"
#include "platform/posix/FileSystems.h"
#include "platform/posix/RetryOnInterrupt.h"
#include "platform/posix/UniqueFd.h"

namespace vistrel::imaging {
namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throwSystemError(errno, what);
}

// A mapping of a file's first bytes.
class Mapping : public MappedBytes {
  public:
    Mapping(int fd, std::size_t size, const std::string& path) : size_(size) {
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            throwErrno("mapping " + path);
        }
        data_ = static_cast<const std::uint8_t*>(data);
        // Decoders read forward; let the kernel read ahead generously.
        ::madvise(data, size_, MADV_SEQUENTIAL);
    }
    ~Mapping() override { ::munmap(const_cast<std::uint8_t*>(data_), size_); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    std::span<const std::uint8_t> bytes() const override { return {data_, size_}; }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_;
};

// Where the open file really is: the system's name for the descriptor, every link resolved.
std::optional<std::string> realPathOf(int fd) {
    char name[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), name, sizeof name);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof name) {
        return std::nullopt;
    }
    return std::string(name, static_cast<std::size_t>(length));
}

// A descriptor, with the read lease that keeps writers out while the file is read: a writer's
// open then waits for us (and the kernel signals SIGIO, which the process ignores) instead of
// changing the bytes under us.
class LeasedFile : public OpenedSource {
  public:
    explicit LeasedFile(posix::UniqueFd fd) : fd_(std::move(fd)) {}
    ~LeasedFile() override {
        if (leased_) {
            ::fcntl(fd_.get(), F_SETLEASE, F_UNLCK);
        }
    }
    LeasedFile(const LeasedFile&) = delete;
    LeasedFile& operator=(const LeasedFile&) = delete;

    std::optional<std::string> realPath() const override { return realPathOf(fd_.get()); }

    bool keepWritersOut(const std::string& path) override {
        if (::fcntl(fd_.get(), F_SETLEASE, F_RDLCK) == 0) {
            leased_ = true;
        } else if (errno == EAGAIN && !posix::isNetworkFileSystem(fd_.get())) {
            throw FileBusyError("file is busy: " + path);
        }
        // EACCES (another owner's file), EINVAL (no leases here), network file systems: read
        // without a lease.
        return leased_;
    }

    std::uint64_t size(const std::string& path) const override {
        struct stat info = {};
        if (::fstat(fd_.get(), &info) != 0) {
            throwErrno("examining " + path);
        }
        return static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    }

    std::optional<std::size_t> readSomeAt(std::uint64_t offset,
                                          std::span<std::uint8_t> out) const noexcept override {
        const ssize_t got = posix::retryOnInterrupt([&] {
            return ::pread(fd_.get(), out.data(), out.size(), static_cast<off_t>(offset));
        });
        if (got < 0) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(got);
    }

    std::unique_ptr<MappedBytes> map(std::size_t size, const std::string& path) const override {
        return std::make_unique<Mapping>(fd_.get(), size, path);
    }

  private:
    posix::UniqueFd fd_;
    bool leased_ = false;
};

}  // namespace

std::unique_ptr<OpenedSource> openSource(const std::string& path, bool /*keepWritersOut*/) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    posix::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        // With O_NONBLOCK, another program's write lease makes the open fail instead of wait.
        if (errno == EWOULDBLOCK) {
            throw FileBusyError("file is busy: " + path);
        }
        throwErrno("opening " + path);
    }
    struct stat info = {};
    if (::fstat(file.get(), &info) != 0) {
        throwErrno("examining " + path);
    }
    if (!S_ISREG(info.st_mode)) {
        return nullptr;
    }
    return std::make_unique<LeasedFile>(std::move(file));
}

void throwLastError(const std::string& what) {
    throwErrno(what);
}

const char* const kPathSeparators = "/";

struct OutputFile::Handle {
    posix::UniqueFd fd;
};

OutputFile::OutputFile(const std::string& folder, const std::string& prefix)
    : handle_(std::make_unique<Handle>()) {
    std::string pattern = folder + prefix + "XXXXXX";
    handle_->fd = posix::UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!handle_->fd) {
        throwErrno("creating a file in " + folder);
    }
    temporaryPath_ = pattern;
}

OutputFile::~OutputFile() {
    handle_->fd.reset();
    if (!published_) {
        ::unlink(temporaryPath_.c_str());
    }
}

int OutputFile::write(std::span<const std::uint8_t> bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = posix::retryOnInterrupt([&] {
            return ::write(handle_->fd.get(), bytes.data(), bytes.size());
        });
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

void OutputFile::close() {
    if (handle_->fd.close() != 0) {
        throwErrno("writing " + temporaryPath_);
    }
}

std::string OutputFile::publish(const std::function<std::string(unsigned attempt)>& nameFor) {
    close();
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

void OutputFile::replace(const std::string& path) {
    close();
    // rename replaces a link itself, never what it names.
    if (::rename(temporaryPath_.c_str(), path.c_str()) != 0) {
        throwErrno("naming " + path);
    }
    published_ = true;
}

}  // namespace vistrel::imaging
