#include "imaging/SaveAsJpeg.h"

namespace vistrel::imaging {

void SaveAsJpeg(codecs::RowDecoder& picture, OutputSize size, int fd) {
    JpegEncoder encoder(fd, size.width, size.height, kOutputJpeg);
    sampleRows(picture, size,
               [&encoder](std::span<const std::uint8_t> row) { encoder.writeRow(row); });
    encoder.finish();
}

}  // namespace vistrel::imaging
