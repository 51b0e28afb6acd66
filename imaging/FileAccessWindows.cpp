#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>

#include "imaging/FileAccess.h"
#include "imaging/ProcessImage.h"
#include "imaging/ResourceError.h"
#include "platform/win32/OpenFile.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"

namespace vistrel::imaging {
namespace {

// Bytes asked of one ReadFile or WriteFile, whose counts are 32 bits.
constexpr DWORD kMaxTransferBytes = 1u << 30;

[[noreturn]] void throwWin32Error(DWORD error, const std::string& what) {
    throwSystemError(win32::errnoOf(error), what + " (" + win32::errorMessage(error) + ")");
}

[[noreturn]] void throwLastError(const std::string& what) {
    throwWin32Error(::GetLastError(), what);
}

// Copies the bytes from offset into out, within the first size bytes of the file: fewer where
// those end or the file does. Each read names its offset, so two threads may read at once.
std::optional<std::size_t> readFileAt(HANDLE file, std::uint64_t size, std::uint64_t offset,
                                      std::span<std::uint8_t> out) noexcept {
    std::size_t done = 0;
    while (done < out.size() && offset + done < size) {
        const auto count = static_cast<DWORD>(
            std::min<std::uint64_t>({out.size() - done, size - offset - done, kMaxTransferBytes}));
        const std::uint64_t at = offset + done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (::ReadFile(file, out.data() + done, count, &got, &position) == 0) {
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

// A file that no one may write while we hold it open (our sharing keeps writers out, as the read
// lease does on Linux), so that its mapping cannot change or shrink under a reader. readAt reads
// the file; only bytes() maps it.
class MappedSourceFile : public SourceFile {
  public:
    MappedSourceFile(win32::UniqueHandle file, std::size_t size, const std::string& path)
        : file_(std::move(file)), size_(size) {
        mapping_ = win32::UniqueHandle(
            ::CreateFileMappingW(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        if (!mapping_) {
            throwLastError("mapping " + path);
        }
        data_ = static_cast<const std::uint8_t*>(
            ::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, size_));
        if (data_ == nullptr) {
            throwLastError("mapping " + path);
        }
    }
    ~MappedSourceFile() override { ::UnmapViewOfFile(data_); }
    MappedSourceFile(const MappedSourceFile&) = delete;
    MappedSourceFile& operator=(const MappedSourceFile&) = delete;

    std::uint64_t size() const override { return size_; }
    std::span<const std::uint8_t> bytes() const override { return {data_, size_}; }

    std::optional<std::size_t> readAt(std::uint64_t offset,
                                      std::span<std::uint8_t> out) const noexcept override {
        return readFileAt(file_.get(), size_, offset, out);
    }

  private:
    win32::UniqueHandle file_;
    win32::UniqueHandle mapping_;  // closed after the view is gone
    std::size_t size_;
    const std::uint8_t* data_ = nullptr;
};

// A file read with writers allowed beside us: never mapped, read by position within the size it
// had when opened; only bytes() copies it, up to kMaxCopiedBytes. Either decoding thread may call
// bytes(); the first call makes the copy.
class UnleasedSourceFile : public SourceFile {
  public:
    UnleasedSourceFile(win32::UniqueHandle file, std::uint64_t size, const std::string& path)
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
        return readFileAt(file_.get(), size_, offset, out);
    }

  private:
    win32::UniqueHandle file_;
    std::uint64_t size_;
    std::string path_;
    mutable std::mutex copying_;  // guards copy_ and copySize_
    mutable std::unique_ptr<std::uint8_t[]> copy_;
    mutable std::size_t copySize_ = 0;
};

bool isFolder(const std::string& path) {
    const win32::UniqueHandle query = win32::openFile(path, FILE_READ_ATTRIBUTES, win32::kShareAll,
                                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION info = {};
    return query && ::GetFileInformationByHandle(query.get(), &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

const char* const kPathSeparators = "/\\";

std::unique_ptr<SourceFile> readSourceFile(
    const std::string& path, const std::function<bool(std::span<const std::uint8_t>)>& wanted,
    const SourceFileHooks& hooks, const PlaceCheck& place) {
    // Other readers may open it beside us, writers may not: while we hold it, nobody changes it.
    // A writer that has it open makes our open fail, as another program's lease does on Linux.
    const DWORD share = hooks.withoutLease ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    win32::UniqueHandle file =
        win32::openFile(path, GENERIC_READ, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (!file) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            throw FileBusyError("file is busy: " + path);
        }
        if (error == ERROR_ACCESS_DENIED && isFolder(path)) {
            return nullptr;  // a folder is no photo
        }
        throwWin32Error(error, "opening " + path);
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return nullptr;  // a pipe or a device
    }
    if (place) {
        // Asked of the file opened, not of its name: a link swapped in meanwhile cannot slip by.
        const auto real = win32::realPathOf(file.get());
        if (!real || !place(*real)) {
            throw OutsidePlaceError(path + " lies outside the allowed folders" +
                                    (real ? " (it is " + *real + ")" : std::string()));
        }
    }
    if (hooks.beforeLease) {
        hooks.beforeLease();
    }

    std::uint8_t probe[kProbeBytes];
    // Its size is not known yet: the first bytes, as far as the file goes.
    const auto probed = readFileAt(file.get(), std::numeric_limits<std::uint64_t>::max(), 0, probe);
    if (!probed) {
        throwLastError("reading " + path);
    }
    if (!wanted(std::span<const std::uint8_t>(probe, *probed))) {
        return nullptr;
    }
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.get(), &size) == 0) {
        throwLastError("examining " + path);
    }
    const auto bytes = static_cast<std::uint64_t>(std::max<LONGLONG>(size.QuadPart, 0));
    if (!hooks.withoutLease && bytes > 0) {
        return std::make_unique<MappedSourceFile>(std::move(file), static_cast<std::size_t>(bytes),
                                                  path);
    }
    return std::make_unique<UnleasedSourceFile>(std::move(file), bytes, path);
}

struct OutputFile::Handle {
    win32::UniqueHandle file;
};

os::HeldFolder openOutputFolder(const std::string& path) {
    try {
        return os::HeldFolder::open(path);
    } catch (const std::system_error& failure) {
        throwWin32Error(static_cast<DWORD>(failure.code().value()), failure.what());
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

// Named by path beside the held handle: Windows keeps the folder's identity while it is open.
void OutputFile::create(const std::string& prefix) {
    if (!folder_.held()) {
        throwWin32Error(ERROR_PATH_NOT_FOUND, "creating a file in the working folder");
    }
    std::string path;
    handle_->file = win32::createTemporaryFile(folder_.path(), prefix, path);
    if (!handle_->file) {
        throwLastError("creating a file in " + folder_.path());
    }
    temporaryName_ = path.substr(folder_.path().size());
}

OutputFile::~OutputFile() {
    handle_->file.reset();
    if (!published_ && !temporaryName_.empty()) {
        folder_.removeFile(temporaryName_);
    }
}

int OutputFile::write(std::span<const std::uint8_t> bytes) noexcept {
    while (!bytes.empty()) {
        const auto count =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kMaxTransferBytes));
        DWORD written = 0;
        if (::WriteFile(handle_->file.get(), bytes.data(), count, &written, nullptr) == 0) {
            return win32::errnoOf(::GetLastError());
        }
        if (written == 0) {
            return EIO;
        }
        bytes = bytes.subspan(written);
    }
    return 0;
}

void OutputFile::close() {
    // Written data reaches the disk in the background; a failure to close still says so here.
    if (::CloseHandle(handle_->file.release()) == 0) {
        throwLastError("writing " + folder_.path() + temporaryName_);
    }
}

std::string OutputFile::publish(const std::function<std::string(unsigned attempt)>& nameFor) {
    close();
    const std::wstring from = win32::toWide(folder_.path() + temporaryName_);
    for (unsigned attempt = 0;; ++attempt) {
        const std::string path = folder_.path() + nameFor(attempt);
        // Without MOVEFILE_REPLACE_EXISTING a name that is taken stays as it is.
        if (::MoveFileExW(from.c_str(), win32::toWide(path).c_str(), 0) != 0) {
            published_ = true;
            return path;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            throwWin32Error(error, "naming " + path);
        }
    }
}

void OutputFile::replace(const std::string& name) {
    close();
    const std::string path = folder_.path() + name;
    // Replaces a link at path itself, never what it names.
    if (::MoveFileExW(win32::toWide(folder_.path() + temporaryName_).c_str(),
                      win32::toWide(path).c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        throwLastError("naming " + path);
    }
    published_ = true;
}

}  // namespace vistrel::imaging
