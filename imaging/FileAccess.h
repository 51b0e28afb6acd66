#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/ByteSink.h"
#include "imaging/ProcessImage.h"
#include "platform/codecs/ByteSource.h"
#include "platform/os/HeldFolder.h"

// Reading a source file and publishing an output file safely: the reading's steps in
// FileAccess.cpp, what the system does in FileAccessLinux.cpp and FileAccessWindows.cpp (through
// OpenedSource.h), the output file wholly there. On Windows the read lease below is the sharing of
// the open: readers may open the file beside us and anyone may delete or rename it, writers may
// not, and a writer that has it open makes ours fail.
namespace vistrel::imaging {

// What ends a folder's name in a path: "/" on Linux; "\\" too on Windows.
extern const char* const kPathSeparators;

// Bytes read before deciding whether the rest of a file is worth reading.
inline constexpr std::size_t kProbeBytes = 44;

// The bytes of a source file, held for as long as the conversion reads them.
class SourceFile : public codecs::ByteSource {};

// Without a read lease, the largest file that bytes() copies into memory. Only run-length
// bitmaps, icons and metafiles are read whole, and photos in those formats are far smaller.
inline constexpr std::uint64_t kMaxCopiedBytes = 32 * 1024 * 1024;

// Seams of readSourceFile for what a test cannot arrange from outside.
struct SourceFileHooks {
    // Called with the file open, right before the read lease is taken: a writer's last moment.
    std::function<void()> beforeLease;
    // Reads as where no lease can be had (another owner's file, a network file system); on
    // Windows, with writers allowed beside us.
    bool withoutLease = false;
};

// The file at path, only if it is a regular file and wanted(its first kProbeBytes or fewer
// bytes) says yes; otherwise nothing, without reading further. readAt reads the parts a decoder
// asks for with pread, so memory does not grow with the file. Where the file system honours a
// read lease the file is held under one for the life of the result (no other program can open it
// for writing meanwhile) and bytes() maps it; elsewhere bytes() copies it, up to
// kMaxCopiedBytes (a larger file raises std::system_error with EFBIG). Its size is taken once the
// lease is held, and without one reads end there too. Throws FileBusyError while another program
// holds the file open for writing, std::system_error when it cannot be opened or read. Expects
// SIGIO ignored (posix::setProcessSignals): a writer's open breaks the lease with it. A given place
// is asked before any byte is read; a refusal throws OutsidePlaceError.
std::unique_ptr<SourceFile> readSourceFile(
    const std::string& path, const std::function<bool(std::span<const std::uint8_t>)>& wanted,
    const SourceFileHooks& hooks = {}, const PlaceCheck& place = {});

// The folder at path (ending with its separator or not) held open for outputs, a link there not
// followed; throws as the other functions here do (ResourceError for a shortage).
os::HeldFolder openOutputFolder(const std::string& path);

// A hidden temporary file in a folder (named prefix and six letters or digits) that becomes a
// named file only when publish or replace succeeds; until then, and whenever that fails, it is
// removed when the object goes. Every name is made, changed and removed in the held folder itself
// (on Linux through its descriptor, never following a link at a name), wherever its path leads
// meanwhile.
class OutputFile {
  public:
    // In folder, which must outlive this object.
    explicit OutputFile(const os::HeldFolder& folder, const std::string& prefix = ".converting-");
    // In the folder at path (ends with its separator), held for this object's life.
    explicit OutputFile(const std::string& folder, const std::string& prefix = ".converting-");
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all of bytes at the end of what was written; 0, or the errno value of the failure.
    int write(std::span<const std::uint8_t> bytes) noexcept;
    // write, for an encoder; valid while this object lives.
    ByteSink sink() {
        return [this](std::span<const std::uint8_t> bytes) {
            return write(bytes);
        };
    }

    // Closes the file and gives it the first of the names nameFor(0), nameFor(1), … in the folder
    // that is not taken, never replacing a file. Returns its full path (the folder's path and the
    // name).
    std::string publish(const std::function<std::string(unsigned attempt)>& nameFor);
    // Closes the file and puts it in place of whatever is named name in the folder: a link there
    // is replaced itself, never written through.
    void replace(const std::string& name);

  private:
    struct Handle;  // the open file: a descriptor on Linux, a HANDLE on Windows
    struct HandleDeleter {
        void operator()(Handle* handle) const noexcept;  // closes it
    };
    void create(const std::string& prefix);  // opens handle_ and names temporaryName_
    void close();                            // throws when the last writes failed

    std::unique_ptr<os::HeldFolder> ownFolder_;  // when made from a path
    const os::HeldFolder& folder_;
    std::string temporaryName_;  // in folder_
    std::unique_ptr<Handle, HandleDeleter> handle_;
    bool published_ = false;
};

}  // namespace vistrel::imaging
