#include "imaging/MarkerImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "imaging/JpegEncoder.h"
#include "imaging/ResourceError.h"
#include "platform/posix/UniqueFd.h"

namespace vistrel::imaging {

void CreateMarkerImage(int width, int height, const std::string& path) {
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("marker image needs a positive size");
    }
    posix::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file) {
        throwSystemError(errno, "creating " + path);
    }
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
}

}  // namespace vistrel::imaging
