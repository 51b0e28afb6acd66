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
#include <random>
#include <system_error>

#include "imaging/FileAccess.h"
#include "imaging/OpenedSource.h"
#include "imaging/ProcessImage.h"
#include "imaging/ResourceError.h"
#include "platform/posix/FileSystems.h"
#include "platform/posix/RealPath.h"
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

    std::optional<std::string> realPath() const override { return posix::realPathOf(fd_.get()); }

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

void OutputFile::HandleDeleter::operator()(Handle* handle) const noexcept {
    std::default_delete<Handle>()(handle);
}

void throwAsFileError(const std::system_error& failure) {
    throwSystemError(failure.code().value(), failure.what());
}

// As mkostemp, but in the held folder: a new name of six letters or digits after prefix, never
// an entry that is there already, nor through a link.
void OutputFile::create(const std::string& prefix) {
    // Tries before giving up: names clash only when someone makes them on purpose.
    constexpr int kAttempts = 100;
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    if (!folder_.held()) {
        throwSystemError(ENOENT, "creating a file in the working folder");
    }
    handle_.reset(std::make_unique<Handle>().release());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) {
            name += kLetters[pick(random)];
        }
        handle_->fd = posix::UniqueFd(
            ::openat(static_cast<int>(folder_.native()), name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
        if (handle_->fd) {
            temporaryName_ = std::move(name);
            return;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    throwErrno("creating a file in " + folder_.path());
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
        throwErrno("writing " + folder_.path() + temporaryName_);
    }
}

std::string OutputFile::publish(const std::function<std::string(unsigned attempt)>& nameFor) {
    close();
    const int folder = static_cast<int>(folder_.native());
    for (unsigned attempt = 0;; ++attempt) {
        const std::string name = nameFor(attempt);
        if (::renameat2(folder, temporaryName_.c_str(), folder, name.c_str(), RENAME_NOREPLACE) ==
            0) {
            published_ = true;
            return folder_.path() + name;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            throwErrno("naming " + folder_.path() + name);
        }
        // File systems without RENAME_NOREPLACE: a hard link also never replaces.
        if (::linkat(folder, temporaryName_.c_str(), folder, name.c_str(), 0) == 0) {
            ::unlinkat(folder, temporaryName_.c_str(), 0);
            published_ = true;
            return folder_.path() + name;
        }
        if (errno != EEXIST) {
            throwErrno("naming " + folder_.path() + name);
        }
    }
}

void OutputFile::replace(const std::string& name) {
    close();
    const int folder = static_cast<int>(folder_.native());
    // rename replaces a link itself, never what it names.
    if (::renameat(folder, temporaryName_.c_str(), folder, name.c_str()) != 0) {
        throwErrno("naming " + folder_.path() + name);
    }
    published_ = true;
}

}  // namespace vistrel::imaging
