#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "platform/codecs/RowDecoder.h"

namespace vistrel::imaging {

inline constexpr std::uint32_t kMinimumHeight = 320;   // lower pictures are not converted
inline constexpr std::uint32_t kMaximumHeight = 1080;  // taller pictures are scaled to this

struct OutputSize {
    std::uint32_t width;
    std::uint32_t height;
};

// The output's size for a picture of width × height, or nothing when the picture is lower than
// kMinimumHeight or so narrow that its scaled width rounds to 0. The scaled width is
// width × 1080 ÷ height rounded half to even, computed exactly.
std::optional<OutputSize> outputSize(std::uint32_t width, std::uint32_t height);

using RowSink = std::function<void(std::span<const std::uint8_t> rgb)>;

// Streams picture's rows into sink as rows of size (from outputSize), point sampling destination
// pixel (x, y) from source pixel (⌊(2x+1)·W ÷ 2w⌋, ⌊(2y+1)·H ÷ 2h⌋). Only one source row is held;
// rows that no destination row takes are skipped, also those below the last row taken, so that
// the decoder reaches the end of the picture and runs its checks of what follows it.
void sampleRows(codecs::RowDecoder& picture, OutputSize size, const RowSink& sink);

// The same for destination rows first to last - 1 only: the source rows before them are skipped.
// When last is the last destination row the rest of the picture is skipped too; otherwise it is
// not read.
void sampleRows(codecs::RowDecoder& picture, OutputSize size, std::uint32_t first,
                std::uint32_t last, const RowSink& sink);

}  // namespace vistrel::imaging
