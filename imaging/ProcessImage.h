#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

#include "imaging/ResourceError.h"
#include "platform/codecs/ByteSource.h"
#include "platform/os/HeldFolder.h"

namespace vistrel::imaging {

// Another program holds the source file open for writing; the caller should try again later
// rather than convert a half-written photo.
class FileBusyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The source file, once open, lies where its place check refuses it (a link led out of the folders
// it may be read from): not one byte of it was read.
class OutsidePlaceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Asked of the source file once it is open, with its real path as the system names the open
// descriptor (links resolved): false refuses the file. Empty: every place is fine. Called on the
// converting thread.
using PlaceCheck = std::function<bool(const std::string& realPath)>;

// Source of "now" for the output names; tests pass a fixed clock.
using Clock = std::function<std::chrono::system_clock::time_point()>;

inline std::chrono::system_clock::time_point systemNow() {
    return std::chrono::system_clock::now();
}

// Converts the image file at path into a JPEG at most 1080 pixels high, stored in tempDir (which
// ends with "/") as "yyyymmdd-hhnnsszzz.jpg" after the clock's local time, or the next free
// millisecond's name when that one is taken. Returns true and sets outputPath when converted;
// false when the file is not a usable image (not a regular file, empty, not recognised, lower than
// 320 pixels, or so narrow that its scaled width would be 0). Throws OutsidePlaceError when place
// refuses the opened file, FileBusyError while a writer
// holds the file open; ResourceError (a std::system_error, see ResourceError.h) when the system
// runs short of descriptors, memory, disk space or quota opening the file or creating, writing or
// naming the output, so that the file can be tried again later; and std::exception for other
// failures reading, decoding, encoding or writing. A failure leaves no file behind in tempDir.
//
// On Linux expects SIGIO ignored (posix::setProcessSignals), since a writer's open breaks the read
// lease with it. Safe to call from several threads at once, also on one tempDir: each output is
// written under a temporary name of its own and published without replacing any file.
bool ProcessImage(const std::string& path, const std::string& tempDir, std::string& outputPath,
                  const Clock& clock = systemNow, const PlaceCheck& place = {});
// The same into a folder held open: the output is made and named in that folder itself, wherever
// its path leads meanwhile; outputPath is the folder's path and the output's name.
bool ProcessImage(const std::string& path, const os::HeldFolder& tempDir, std::string& outputPath,
                  const Clock& clock = systemNow, const PlaceCheck& place = {});

// ProcessImage's steps after reading the file: the same detection, decoding, scaling, naming and
// publishing over the file's bytes. Used by ProcessImage and the fuzz target.
bool convertImage(const codecs::ByteSource& file, const os::HeldFolder& tempDir,
                  std::string& outputPath, const Clock& clock = systemNow);
bool convertImage(const codecs::ByteSource& file, const std::string& tempDir,
                  std::string& outputPath, const Clock& clock = systemNow);
bool convertImage(std::span<const std::uint8_t> file, const std::string& tempDir,
                  std::string& outputPath, const Clock& clock = systemNow);

}  // namespace vistrel::imaging
