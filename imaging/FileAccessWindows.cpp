#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "imaging/FileAccess.h"
#include "imaging/OpenedSource.h"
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

std::wstring toWideOrThrow(const std::string& path) {
    try {
        return win32::toWide(path);
    } catch (const std::system_error&) {
        throwWin32Error(ERROR_NO_UNICODE_TRANSLATION, "naming " + path);
    }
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

// A view of a file's first bytes, with the mapping it is made through.
class Mapping : public MappedBytes {
  public:
    Mapping(HANDLE file, std::size_t size, const std::string& path) : size_(size) {
        mapping_ =
            win32::UniqueHandle(::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
        if (!mapping_) {
            throwLastError("mapping " + path);
        }
        data_ = static_cast<const std::uint8_t*>(
            ::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, size_));
        if (data_ == nullptr) {
            throwLastError("mapping " + path);
        }
    }
    ~Mapping() override { ::UnmapViewOfFile(data_); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    std::span<const std::uint8_t> bytes() const override { return {data_, size_}; }

  private:
    win32::UniqueHandle mapping_;  // closed after the view is gone
    const std::uint8_t* data_ = nullptr;
    std::size_t size_;
};

bool isFolder(const std::string& path) {
    const win32::UniqueHandle query = win32::openFile(path, FILE_READ_ATTRIBUTES, win32::kShareAll,
                                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION info = {};
    return query && ::GetFileInformationByHandle(query.get(), &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A file opened with the sharing that decides who may write it meanwhile: readers only (the read
// lease's counterpart), or writers too.
class SharedFile : public OpenedSource {
  public:
    explicit SharedFile(win32::UniqueHandle file) : file_(std::move(file)) {}

    std::optional<std::string> realPath() const override { return win32::realPathOf(file_.get()); }

    // The open's sharing keeps writers out already.
    bool keepWritersOut(const std::string&) override { return true; }

    std::uint64_t size(const std::string& path) const override {
        LARGE_INTEGER size{};
        if (::GetFileSizeEx(file_.get(), &size) == 0) {
            throwLastError("examining " + path);
        }
        return static_cast<std::uint64_t>(std::max<LONGLONG>(size.QuadPart, 0));
    }

    std::optional<std::size_t> readSomeAt(std::uint64_t offset,
                                          std::span<std::uint8_t> out) const noexcept override {
        const auto count = static_cast<DWORD>(std::min<std::size_t>(out.size(), kMaxTransferBytes));
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(offset);
        position.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (::ReadFile(file_.get(), out.data(), count, &got, &position) == 0) {
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                return 0;
            }
            return std::nullopt;
        }
        return got;
    }

    std::unique_ptr<MappedBytes> map(std::size_t size, const std::string& path) const override {
        return std::make_unique<Mapping>(file_.get(), size, path);
    }

  private:
    win32::UniqueHandle file_;
};

}  // namespace

const char* const kPathSeparators = "/\\";

void throwLastError(const std::string& what) {
    throwWin32Error(::GetLastError(), what);
}

std::unique_ptr<OpenedSource> openSource(const std::string& path, bool keepWritersOut) {
    // Other readers may open it beside us, writers may not: while we hold it, nobody changes it.
    // A writer that has it open makes our open fail, as another program's lease does on Linux.
    // The camera's software may still delete or rename it (and, on NTFS, its folder) meanwhile:
    // the bytes we hold stay readable, and the watcher tells the photo has gone.
    const DWORD share =
        FILE_SHARE_READ | FILE_SHARE_DELETE | (keepWritersOut ? DWORD{0} : FILE_SHARE_WRITE);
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
    return std::make_unique<SharedFile>(std::move(file));
}

struct OutputFile::Handle {
    win32::UniqueHandle file;
};

void OutputFile::HandleDeleter::operator()(Handle* handle) const noexcept {
    std::default_delete<Handle>()(handle);
}

void throwAsFileError(const std::system_error& failure) {
    throwWin32Error(static_cast<DWORD>(failure.code().value()), failure.what());
}

// Named by path beside the held handle: Windows keeps the folder's identity while it is open.
void OutputFile::create(const std::string& prefix) {
    if (!folder_.held()) {
        throwWin32Error(ERROR_PATH_NOT_FOUND, "creating a file in the working folder");
    }
    std::string path;
    handle_.reset(std::make_unique<Handle>().release());
    handle_->file = win32::createTemporaryFile(folder_.path(), prefix, path);
    if (!handle_->file) {
        throwLastError("creating a file in " + folder_.path());
    }
    temporaryName_ = path.substr(folder_.path().size());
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
    for (unsigned attempt = 0;; ++attempt) {
        const std::string name = nameFor(attempt);
        const std::string path = folder_.path() + name;
        // Renamed through its handle, so that nobody opens it by path in between; without
        // replacing, a name that is taken stays as it is.
        if (renameOpenFile(handle_->file.get(), path, false)) {
            temporaryName_ = name;  // what the file is called now, removed if closing fails
            close();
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
    const std::string path = folder_.path() + name;
    // Replaces a link at path itself, never what it names.
    if (!renameOpenFile(handle_->file.get(), path, true)) {
        throwLastError("naming " + path);
    }
    temporaryName_ = name;
    close();
    published_ = true;
}

}  // namespace vistrel::imaging
