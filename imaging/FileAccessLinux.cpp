#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include "imaging/FileAccess.h"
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

// Holds a read lease while the file is read: a writer's open then waits for us (and the kernel
// signals SIGIO, which the process ignores) instead of changing the bytes under us.
class ReadLease {
  public:
    ReadLease(int fd, const std::string& path, bool attempt) : fd_(fd) {
        if (!attempt) {
            return;
        }
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            held_ = true;
            return;
        }
        if (errno == EAGAIN && !posix::isNetworkFileSystem(fd)) {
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
    bool held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

// Copies the bytes from offset into out with pread, within the first size bytes of the file:
// fewer where those end or the file does.
std::optional<std::size_t> readFileAt(int fd, std::uint64_t size, std::uint64_t offset,
                                      std::span<std::uint8_t> out) noexcept {
    std::size_t done = 0;
    while (done < out.size() && offset + done < size) {
        const auto count = std::min<std::uint64_t>(out.size() - done, size - offset - done);
        const ssize_t got = posix::retryOnInterrupt([&] {
            return ::pread(fd, out.data() + done, count, static_cast<off_t>(offset + done));
        });
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// A file read under a read lease, which keeps writers (and truncation) out for as long as it is
// held, so no page can vanish under a reader. Pages first touched through a mapping each cost a
// fault, far dearer than copying the same bytes with pread into a buffer already in place, so
// readAt reads the file and only bytes() maps it.
class MappedSourceFile : public SourceFile {
  public:
    MappedSourceFile(posix::UniqueFd file, std::unique_ptr<ReadLease> lease, std::size_t size,
                     const std::string& path)
        : file_(std::move(file)), lease_(std::move(lease)), size_(size) {
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file_.get(), 0);
        if (data == MAP_FAILED) {
            throwErrno("mapping " + path);
        }
        data_ = static_cast<const std::uint8_t*>(data);
        // Decoders read forward; let the kernel read ahead generously.
        ::madvise(data, size_, MADV_SEQUENTIAL);
    }
    ~MappedSourceFile() override { ::munmap(const_cast<std::uint8_t*>(data_), size_); }
    MappedSourceFile(const MappedSourceFile&) = delete;
    MappedSourceFile& operator=(const MappedSourceFile&) = delete;

    std::uint64_t size() const override { return size_; }
    std::span<const std::uint8_t> bytes() const override { return {data_, size_}; }

    std::optional<std::size_t> readAt(std::uint64_t offset,
                                      std::span<std::uint8_t> out) const noexcept override {
        return readFileAt(file_.get(), size_, offset, out);
    }

  private:
    posix::UniqueFd file_;
    std::unique_ptr<ReadLease> lease_;  // released after the mapping is gone
    std::size_t size_;
    const std::uint8_t* data_ = nullptr;
};

// A file read without a lease (another owner's file, a network file system), which another
// program may still cut short or change: it is never mapped, since touching a page cut off would
// end the program, but read by position just like a leased one, within the size it had when
// opened. Only bytes() copies it, for the decoders that need a file whole, and only up to
// kMaxCopiedBytes. Either decoding thread may call bytes(); the first call makes the copy.
class UnleasedSourceFile : public SourceFile {
  public:
    UnleasedSourceFile(posix::UniqueFd file, std::uint64_t size, const std::string& path)
        : file_(std::move(file)), size_(size), path_(path) {}

    std::uint64_t size() const override { return size_; }
    bool inPlace() const override { return false; }

    std::span<const std::uint8_t> bytes() const override {
        const std::lock_guard lock(copying_);
        if (!copy_) {
            if (size_ > kMaxCopiedBytes) {
                throw std::system_error(EFBIG, std::generic_category(),
                                        "reading " + path_ + " whole without a read lease");
            }
            auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(size_);
            const auto got = readAt(0, {copy.get(), static_cast<std::size_t>(size_)});
            if (!got) {
                throwErrno("reading " + path_);
            }
            copy_ = std::move(copy);
            copySize_ = *got;
        }
        return {copy_.get(), copySize_};
    }

    std::optional<std::size_t> readAt(std::uint64_t offset,
                                      std::span<std::uint8_t> out) const noexcept override {
        return readFileAt(file_.get(), size_, offset, out);
    }

  private:
    posix::UniqueFd file_;
    std::uint64_t size_;
    std::string path_;
    mutable std::mutex copying_;  // guards copy_ and copySize_
    mutable std::unique_ptr<std::uint8_t[]> copy_;
    mutable std::size_t copySize_ = 0;
};

}  // namespace

std::unique_ptr<SourceFile> readSourceFile(
    const std::string& path, const std::function<bool(std::span<const std::uint8_t>)>& wanted,
    const SourceFileHooks& hooks, const PlaceCheck& place) {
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
    if (place) {
        // Asked of the file opened, not of its name: a link swapped in meanwhile cannot slip by.
        const auto real = posix::realPathOf(file.get());
        if (!real || !place(*real)) {
            throw OutsidePlaceError(path + " lies outside the allowed folders" +
                                    (real ? " (it is " + *real + ")" : std::string()));
        }
    }
    if (hooks.beforeLease) {
        hooks.beforeLease();
    }
    auto lease = std::make_unique<ReadLease>(file.get(), path, !hooks.withoutLease);

    std::uint8_t probe[kProbeBytes];
    // Its size is not known yet: the first bytes, as far as the file goes.
    const auto probed = readFileAt(file.get(), std::numeric_limits<std::uint64_t>::max(), 0, probe);
    if (!probed) {
        throwErrno("reading " + path);
    }
    const std::span<const std::uint8_t> head(probe, *probed);
    if (!wanted(head)) {
        return nullptr;
    }
    // Taken again now that the lease keeps writers out: before it, a writer could still cut the
    // file short (a mapping of the old size would fault past the new end) or finish it.
    if (::fstat(file.get(), &info) != 0) {
        throwErrno("examining " + path);
    }
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    if (lease->held() && size > 0) {
        return std::make_unique<MappedSourceFile>(std::move(file), std::move(lease),
                                                  static_cast<std::size_t>(size), path);
    }
    return std::make_unique<UnleasedSourceFile>(std::move(file), size, path);
}

const char* const kPathSeparators = "/";

struct OutputFile::Handle {
    posix::UniqueFd fd;
};

os::HeldFolder openOutputFolder(const std::string& path) {
    try {
        return os::HeldFolder::open(path);
    } catch (const std::system_error& failure) {
        throwSystemError(failure.code().value(), failure.what());
    }
}

OutputFile::OutputFile(const os::HeldFolder& folder, const std::string& prefix)
    : folder_(folder), handle_(std::make_unique<Handle>()) {
    create(prefix);
}

OutputFile::OutputFile(const std::string& folder, const std::string& prefix)
    : ownFolder_(std::make_unique<os::HeldFolder>(openOutputFolder(folder))),
      folder_(*ownFolder_),
      handle_(std::make_unique<Handle>()) {
    create(prefix);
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

OutputFile::~OutputFile() {
    handle_->fd.reset();
    if (!published_ && !temporaryName_.empty()) {
        ::unlinkat(static_cast<int>(folder_.native()), temporaryName_.c_str(), 0);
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
