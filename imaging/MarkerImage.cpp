#include "imaging/MarkerImage.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "imaging/JpegEncoder.h"
#include "imaging/ResourceError.h"
#include "platform/posix/UniqueFd.h"

namespace vistrel::imaging {
namespace {

// Removes the temporary file unless it was renamed into place.
class TemporaryName {
  public:
    explicit TemporaryName(std::string path) : path_(std::move(path)) {}
    ~TemporaryName() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    void release() { path_.clear(); }

  private:
    std::string path_;
};

}  // namespace

void CreateMarkerImage(int width, int height, const std::string& path) {
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("marker image needs a positive size");
    }
    // Written beside it and renamed over it: whatever is at path, a link included, is replaced
    // and never written through.
    const std::size_t slash = path.rfind('/');
    std::string temporary =
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".marker-XXXXXX";
    posix::UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file) {
        throwSystemError(errno, "creating " + path);
    }
    TemporaryName cleanup(temporary);
    {
        JpegEncoder encoder(file.get(), static_cast<std::uint32_t>(width),
                            static_cast<std::uint32_t>(height),
                            JpegSettings{.quality = 90, .floatDct = false});
        const std::vector<std::uint8_t> white(static_cast<std::size_t>(width) * 3, 255);
        for (int y = 0; y < height; ++y) {
            encoder.writeRow(white);
        }
        encoder.finish();
    }
    if (file.close() != 0) {
        throwSystemError(errno, "writing " + path);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        throwSystemError(errno, "naming " + path);
    }
    cleanup.release();
}

}  // namespace vistrel::imaging
