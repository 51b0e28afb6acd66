// Decodes one GIF file whole, as the converter does; pictures of more than kFuzzPixels are only
// opened, since decoding them is slow by design and tells the fuzzer nothing new.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/codecs/Decoders.h"

namespace {
constexpr std::uint64_t kFuzzPixels = 4'000'000;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto decoder = vistrel::codecs::openGif({data, size});
        if (std::uint64_t{decoder->width()} * decoder->height() > kFuzzPixels) {
            return 0;
        }
        std::vector<std::uint8_t> row(std::size_t{decoder->width()} * 3);
        for (std::uint32_t y = 0; y < decoder->height(); ++y) {
            if (y % 3 == 1) {
                decoder->skipRows(1);
            } else {
                decoder->readRow(row);
            }
        }
    } catch (const vistrel::codecs::DecodeError&) {
    }
    return 0;
}
