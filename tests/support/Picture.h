#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/codecs/RowDecoder.h"

namespace vistrel::support {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3, top row first

    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return rgb.data() + (std::size_t{y} * width + x) * 3;
    }
};

// Reads every row of decoder.
Picture decodeAll(codecs::RowDecoder& decoder);

// Opens the file with one of the program's decoders and reads every row.
using Opener = std::unique_ptr<codecs::RowDecoder> (*)(std::span<const std::uint8_t>);
Picture decodeAll(Opener open, std::span<const std::uint8_t> file);

// RGBA samples flattened onto white with exact rounding, as RGB.
std::vector<std::uint8_t> flattenOntoWhite(std::span<const std::uint8_t> rgba);

// The largest difference of any sample; 256, more than any two samples can differ, when the sizes
// differ.
int maxDifference(const Picture& a, const Picture& b);

// Empty when the pictures agree within tolerance per sample, else a description of the first
// difference (for test messages).
std::string compare(const Picture& actual, const Picture& expected, int tolerance);

}  // namespace vistrel::support
