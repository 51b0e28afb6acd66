#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

// The system's side of readSourceFile: FileAccessLinux.cpp and FileAccessWindows.cpp open the
// file and do what only the system can; FileAccess.cpp does the steps around them once.
namespace vistrel::imaging {

// Bytes of a file mapped into memory; unmapped when the object goes.
class MappedBytes {
  public:
    virtual ~MappedBytes() = default;
    virtual std::span<const std::uint8_t> bytes() const = 0;
};

// A source file as the system opened it, and whatever keeps writers out while it is read: a read
// lease on Linux, the open's sharing on Windows. Its reads may run on two threads at once.
class OpenedSource {
  public:
    virtual ~OpenedSource() = default;

    // Where the opened file really is, every link resolved; nothing when the system cannot say.
    virtual std::optional<std::string> realPath() const = 0;
    // Keeps writers out for the life of this object, where the file system allows: whether they
    // are. Throws FileBusyError when a writer has the file open.
    virtual bool keepWritersOut(const std::string& path) = 0;
    // Its size now.
    virtual std::uint64_t size(const std::string& path) const = 0;
    // One read at offset, without moving any shared position: the count, 0 at the file's end,
    // nothing on a failure (throwLastError tells which).
    virtual std::optional<std::size_t> readSomeAt(std::uint64_t offset,
                                                  std::span<std::uint8_t> out) const noexcept = 0;
    // Its first size bytes in memory, for as long as the result lives; this object must outlive
    // it. Only where writers are kept out: nobody can cut the file short under the mapping.
    virtual std::unique_ptr<MappedBytes> map(std::size_t size, const std::string& path) const = 0;
};

// The file at path opened for reading: nothing when it is no regular file (a folder, a FIFO, a
// device). keepWritersOut says whether the caller will ask to keep writers out (Windows decides
// it in the open's sharing). Throws FileBusyError while a writer has it open (where the open can
// tell), std::system_error when it cannot be opened.
std::unique_ptr<OpenedSource> openSource(const std::string& path, bool keepWritersOut);

// Throws for the system's last error (errno, GetLastError) of a failed readSomeAt.
[[noreturn]] void throwLastError(const std::string& what);

// Throws failure, which carries the system's own code, as the other functions here throw.
[[noreturn]] void throwAsFileError(const std::system_error& failure);

}  // namespace vistrel::imaging
