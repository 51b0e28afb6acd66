#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/codecs/Decoders.h"

// Opens the input as a BMP and reads rows the way a conversion may. A conversion decodes only
// pictures at least 320 rows high, so their rows are at most kMaxPixels / 320 pixels wide; wider
// pictures are only opened here. A tiny run-length file may declare a picture of up to kMaxPixels,
// so only the top rows (at most kMaxRowsRead, and at most kMaxPixelsRead pixels) and, through
// skipRows, the bottom row are read: enough to reach every code path while staying fast.
namespace {
constexpr std::uint64_t kMaxDecodedWidth = vistrel::codecs::kMaxPixels / 320;
constexpr std::uint32_t kMaxRowsRead = 4096;
constexpr std::uint64_t kMaxPixelsRead = 262'144;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto decoder = vistrel::codecs::openBmp({data, size});
        const std::uint32_t width = decoder->width();
        const std::uint32_t height = decoder->height();
        if (width > kMaxDecodedWidth) {
            return 0;
        }
        std::vector<std::uint8_t> row(std::size_t{width} * 3);
        const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            {height, kMaxRowsRead, std::max<std::uint64_t>(1, kMaxPixelsRead / width)}));
        for (std::uint32_t y = 0; y < rows; ++y) {
            decoder->readRow(row);
        }
        if (rows < height) {
            decoder->skipRows(height - rows - 1);
            decoder->readRow(row);
        }
    } catch (const vistrel::codecs::DecodeError&) {
    }
    return 0;
}
