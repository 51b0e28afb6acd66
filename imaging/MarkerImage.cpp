#include "imaging/MarkerImage.h"

#include <stdexcept>
#include <vector>

#include "imaging/FileAccess.h"
#include "imaging/JpegEncoder.h"

namespace vistrel::imaging {

void CreateMarkerImage(int width, int height, const os::HeldFolder& folder,
                       const std::string& name) {
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("marker image needs a positive size");
    }
    // Written beside it and put in its place: whatever is there, a link included, is replaced
    // and never written through; a failure leaves no partial file behind.
    OutputFile file(folder, ".marker-");
    {
        JpegEncoder encoder(file.sink(), static_cast<std::uint32_t>(width),
                            static_cast<std::uint32_t>(height),
                            JpegSettings{.quality = 90, .floatDct = false});
        const std::vector<std::uint8_t> white(static_cast<std::size_t>(width) * 3, 255);
        for (int y = 0; y < height; ++y) {
            encoder.writeRow(white);
        }
        encoder.finish();
    }
    file.replace(name);
}

void CreateMarkerImage(int width, int height, const std::string& path) {
    const std::size_t separator = path.find_last_of(kPathSeparators);
    const os::HeldFolder folder = openOutputFolder(
        separator == std::string::npos ? std::string(".") : path.substr(0, separator + 1));
    CreateMarkerImage(width, height, folder,
                      separator == std::string::npos ? path : path.substr(separator + 1));
}

}  // namespace vistrel::imaging
