#pragma once

#include <cstdint>
#include <span>

namespace vistrel::metafile {

class Canvas;

// An enhanced metafile whose header and record chain have been checked.
struct EmfLayout {
    std::int32_t frameLeft = 0;  // 0.01 mm
    std::int32_t frameTop = 0;
    std::int32_t frameRight = 0;
    std::int32_t frameBottom = 0;
    std::int32_t devicePixelsX = 0;  // reference device
    std::int32_t devicePixelsY = 0;
    std::int32_t deviceMmX = 0;
    std::int32_t deviceMmY = 0;
    std::uint16_t handleCount = 0;
    std::size_t firstRecord = 0;
    std::uint32_t width = 0;  // bitmap size
    std::uint32_t height = 0;
};

inline constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"

// Reads the header, measures the picture and walks the record chain; raises DecodeError.
EmfLayout readEmfLayout(std::span<const std::uint8_t> file);

// Plays the records onto the canvas, which has the layout's size.
void playEmf(std::span<const std::uint8_t> file, const EmfLayout& layout, Canvas& canvas);

}  // namespace vistrel::metafile
