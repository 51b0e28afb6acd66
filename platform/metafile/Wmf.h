#pragma once

#include <cstdint>
#include <span>

namespace vistrel::metafile {

class Canvas;

// A placeable Windows metafile whose header and record chain have been checked.
struct WmfLayout {
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;
    std::uint16_t unitsPerInch = 0;
    std::uint16_t objectCount = 0;
    std::size_t firstRecord = 0;
    std::uint32_t width = 0;  // bitmap size
    std::uint32_t height = 0;
};

inline constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;

// Reads the headers, measures the picture and walks the record chain; raises DecodeError.
WmfLayout readWmfLayout(std::span<const std::uint8_t> file);

// Plays the records onto the canvas, which has the layout's size.
void playWmf(std::span<const std::uint8_t> file, const WmfLayout& layout, Canvas& canvas);

}  // namespace vistrel::metafile
