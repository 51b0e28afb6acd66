// Placeable WMF: open, then play and read every row.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/FontconfigLeaks.h"
#include "platform/codecs/RowDecoder.h"
#include "platform/metafile/Metafile.h"

namespace {

// Pictures above this size are only opened (header and record chain), not played: a fresh bitmap
// of the largest allowed size per input would leave no time for the records.
constexpr std::uint64_t kFuzzMaxPixels = 512 * 512;
constexpr std::uint8_t kPlaceableKey[] = {0xD7, 0xCD, 0xC6, 0x9A};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || !std::equal(kPlaceableKey, kPlaceableKey + 4, data)) {
        return -1;
    }
    try {
        const auto decoder = vistrel::metafile::openMetafile(std::span(data, size));
        if (std::uint64_t{decoder->width()} * decoder->height() > kFuzzMaxPixels) {
            return 0;
        }
        std::vector<std::uint8_t> row(std::size_t{decoder->width()} * 3);
        for (std::uint32_t y = 0; y < decoder->height(); ++y) {
            decoder->readRow(row);
        }
    } catch (const vistrel::codecs::DecodeError&) {
    }
    return 0;
}
