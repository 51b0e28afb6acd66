#pragma once

#include <cstdint>
#include <vector>

namespace vistrel::metafile {

// A decoded bitmap: pixels 0x00RRGGBB, rows top to bottom, no padding.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
    // Stored bottom row first in the file; source rectangles of such bitmaps count rows from the
    // bottom.
    bool bottomUp = false;
};

}  // namespace vistrel::metafile
