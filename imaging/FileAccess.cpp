#include "imaging/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>

#include "imaging/OpenedSource.h"
#include "imaging/ProcessImage.h"

namespace vistrel::imaging {
namespace {

// Copies the bytes from offset into out, within the first size bytes of the file: fewer where
// those end or the file does. Each read names its position, so two threads may read at once.
std::optional<std::size_t> readFileAt(const OpenedSource& file, std::uint64_t size,
                                      std::uint64_t offset, std::span<std::uint8_t> out) noexcept {
    std::size_t done = 0;
    while (done < out.size() && offset + done < size) {
        const auto count = std::min<std::uint64_t>(out.size() - done, size - offset - done);
        const auto got =
            file.readSomeAt(offset + done, out.subspan(done, static_cast<std::size_t>(count)));
        if (!got) {
            return std::nullopt;
        }
        if (*got == 0) {
            break;
        }
        done += *got;
    }
    return done;
}

// A file that writers are kept out of (and so cannot cut short) for as long as it is held, so no
// page can vanish under a reader. Pages first touched through a mapping each cost a fault, far
// dearer than copying the same bytes into a buffer already in place, so readAt reads the file and
// only bytes() maps it.
class MappedSourceFile : public SourceFile {
  public:
    MappedSourceFile(std::unique_ptr<OpenedSource> file, std::size_t size, const std::string& path)
        : file_(std::move(file)), mapped_(file_->map(size, path)), size_(size) {}

    std::uint64_t size() const override { return size_; }
    std::span<const std::uint8_t> bytes() const override { return mapped_->bytes(); }

    std::optional<std::size_t> readAt(std::uint64_t offset,
                                      std::span<std::uint8_t> out) const noexcept override {
        return readFileAt(*file_, size_, offset, out);
    }

  private:
    std::unique_ptr<OpenedSource> file_;   // lets writers in again only after the mapping is gone
    std::unique_ptr<MappedBytes> mapped_;  // destroyed first
    std::size_t size_;
};

// A file read with writers allowed beside it (another owner's file or a network file system on
// Linux, a hook's choice on Windows), which another program may still cut short or change: it is
// never mapped, since touching a page cut off would end the program, but read by position just
// like a held one, within the size it had when opened. Only bytes() copies it, for the decoders
// that need a file whole, and only up to kMaxCopiedBytes. Either decoding thread may call
// bytes(); the first call makes the copy.
class UnleasedSourceFile : public SourceFile {
  public:
    UnleasedSourceFile(std::unique_ptr<OpenedSource> file, std::uint64_t size,
                       const std::string& path)
        : file_(std::move(file)), size_(size), path_(path) {}

    std::uint64_t size() const override { return size_; }
    bool inPlace() const override { return false; }

    std::span<const std::uint8_t> bytes() const override {
        const std::lock_guard lock(copying_);
        if (!copy_) {
            if (size_ > kMaxCopiedBytes) {
                throw std::system_error(EFBIG, std::generic_category(),
                                        "reading " + path_ + " whole while others may write it");
            }
            auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(size_);
            const auto got = readAt(0, {copy.get(), static_cast<std::size_t>(size_)});
            if (!got) {
                throwLastError("reading " + path_);
            }
            copy_ = std::move(copy);
            copySize_ = *got;
        }
        return {copy_.get(), copySize_};
    }

    std::optional<std::size_t> readAt(std::uint64_t offset,
                                      std::span<std::uint8_t> out) const noexcept override {
        return readFileAt(*file_, size_, offset, out);
    }

  private:
    std::unique_ptr<OpenedSource> file_;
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
    std::unique_ptr<OpenedSource> file = openSource(path, !hooks.withoutLease);
    if (!file) {
        return nullptr;
    }
    if (place) {
        // Asked of the file opened, not of its name: a link swapped in meanwhile cannot slip by.
        const auto real = file->realPath();
        if (!real || !place(*real)) {
            throw OutsidePlaceError(path + " lies outside the allowed folders" +
                                    (real ? " (it is " + *real + ")" : std::string()));
        }
    }
    if (hooks.beforeLease) {
        hooks.beforeLease();
    }
    const bool held = !hooks.withoutLease && file->keepWritersOut(path);

    std::uint8_t probe[kProbeBytes];
    // Its size is not known yet: the first bytes, as far as the file goes.
    const auto probed = readFileAt(*file, std::numeric_limits<std::uint64_t>::max(), 0, probe);
    if (!probed) {
        throwLastError("reading " + path);
    }
    if (!wanted(std::span<const std::uint8_t>(probe, *probed))) {
        return nullptr;
    }
    // Taken now that writers are kept out: before, a writer could still cut the file short (a
    // mapping of the old size would fault past the new end) or finish it.
    const std::uint64_t size = file->size(path);
    if (held && size > 0) {
        return std::make_unique<MappedSourceFile>(std::move(file), static_cast<std::size_t>(size),
                                                  path);
    }
    return std::make_unique<UnleasedSourceFile>(std::move(file), size, path);
}

os::HeldFolder openOutputFolder(const std::string& path) {
    try {
        return os::HeldFolder::open(path);
    } catch (const std::system_error& failure) {
        throwAsFileError(failure);
    }
}

OutputFile::OutputFile(const os::HeldFolder& folder, const std::string& prefix) : folder_(folder) {
    create(prefix);
}

OutputFile::OutputFile(const std::string& folder, const std::string& prefix)
    : ownFolder_(std::make_unique<os::HeldFolder>(openOutputFolder(folder))), folder_(*ownFolder_) {
    create(prefix);
}

OutputFile::~OutputFile() {
    handle_.reset();
    if (!published_ && !temporaryName_.empty()) {
        folder_.removeFile(temporaryName_);
    }
}

}  // namespace vistrel::imaging
