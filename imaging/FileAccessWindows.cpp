#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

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

std::wstring toWideOrThrow(const std::string& path) {
    try {
        return win32::toWide(path);
    } catch (const std::system_error&) {
        throwWin32Error(ERROR_NO_UNICODE_TRANSLATION, "naming " + path);
    }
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
// lease does on Linux), so that its mapping cannot change or shrink under a reader; deleting or
// renaming it leaves what we read as it was. readAt reads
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

// Where the open file really is, every link and junction resolved, in the form folders are
// written in ("C:\dir\file", "\\server\share\file"), without the "\\?\" the system puts in front.
std::optional<std::string> realPathOf(HANDLE file) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return std::nullopt;
        }
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(length);  // too small: length is the size needed
    }
    if (name.starts_with(L"\\\\?\\UNC\\")) {
        name = L"\\\\" + name.substr(8);
    } else if (name.starts_with(L"\\\\?\\")) {
        name = name.substr(4);
    }
    return win32::fromWide(name);
}

// Gives the open file the name path, replacing what is there only when replace says so (a link
// there is replaced itself). Through the handle, before it is closed: between a close and a rename
// by name another program (a scanner) could open the file and make the rename fail. False, with
// GetLastError() set, when it cannot.
bool renameOpenFile(HANDLE file, const std::string& path, bool replace) {
    const std::wstring name = toWideOrThrow(path);
    const std::size_t nameBytes = name.size() * sizeof(wchar_t);
    // The structure ends with the name's first character; the rest follows it.
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, name.data(), nameBytes);
    return ::SetFileInformationByHandle(file, FileRenameInfo, info,
                                        static_cast<DWORD>(buffer.size())) != 0;
}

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
    // The camera's software may still delete or rename it (and, on NTFS, its folder) meanwhile:
    // the bytes we hold stay readable, and the watcher tells the photo has gone.
    const DWORD share =
        FILE_SHARE_READ | FILE_SHARE_DELETE | (hooks.withoutLease ? FILE_SHARE_WRITE : DWORD{0});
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
        const auto real = realPathOf(file.get());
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

OutputFile::OutputFile(const std::string& folder, const std::string& prefix)
    : handle_(std::make_unique<Handle>()) {
    handle_->file = win32::createTemporaryFile(folder, prefix, temporaryPath_);
    if (!handle_->file) {
        throwLastError("creating a file in " + folder);
    }
}

OutputFile::~OutputFile() {
    handle_->file.reset();
    if (!published_) {
        try {
            ::DeleteFileW(win32::toWide(temporaryPath_).c_str());
        } catch (const std::exception&) {
            // A name made here from a UTF-8 folder is UTF-8.
        }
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
        throwLastError("writing " + temporaryPath_);
    }
}

std::string OutputFile::publish(const std::function<std::string(unsigned attempt)>& nameFor) {
    for (unsigned attempt = 0;; ++attempt) {
        const std::string name = nameFor(attempt);
        // Without replacing, a name that is taken stays as it is.
        if (renameOpenFile(handle_->file.get(), name, false)) {
            temporaryPath_ = name;  // what the file is called now, removed if closing fails
            close();
            published_ = true;
            return name;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            throwWin32Error(error, "naming " + name);
        }
    }
}

void OutputFile::replace(const std::string& path) {
    // Replaces a link at path itself, never what it names.
    if (!renameOpenFile(handle_->file.get(), path, true)) {
        throwLastError("naming " + path);
    }
    temporaryPath_ = path;
    close();
    published_ = true;
}

}  // namespace vistrel::imaging
