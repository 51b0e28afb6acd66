#pragma once

// Decodes one file whole through an opener, as the converter does, reading most rows and skipping
// every third; pictures of more than maxPixels are only opened, since decoding them is slow by
// design and tells the fuzzer nothing new.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/codecs/RowDecoder.h"

namespace vistrel::fuzz {

inline constexpr std::uint64_t kFuzzPixels = 4'000'000;

using Opener = std::unique_ptr<codecs::RowDecoder> (*)(std::span<const std::uint8_t>);

inline int DecodeAll(Opener open, const std::uint8_t* data, std::size_t size,
                     std::uint64_t maxPixels = kFuzzPixels) {
    try {
        auto decoder = open({data, size});
        if (std::uint64_t{decoder->width()} * decoder->height() > maxPixels) {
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
    } catch (const codecs::DecodeError&) {
    }
    return 0;
}

}  // namespace vistrel::fuzz
