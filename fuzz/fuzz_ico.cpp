#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/codecs/Decoders.h"

// Opens the input as an icon and reads every row; an icon is at most 256 x 256.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto decoder = vistrel::codecs::openIcon({data, size});
        std::vector<std::uint8_t> row(std::size_t{decoder->width()} * 3);
        for (std::uint32_t y = 0; y < decoder->height(); ++y) {
            decoder->readRow(row);
        }
    } catch (const vistrel::codecs::DecodeError&) {
    }
    return 0;
}
