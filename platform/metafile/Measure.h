#pragma once

#include <cstdint>

namespace vistrel::metafile {

// numerator / denominator rounded to the nearest integer, halves away from zero, in integers
// only: (2n + d) / (2d) for n >= 0, d > 0. Callers keep 2n + d within 64 bits.
inline std::uint64_t divideRounded(std::uint64_t numerator, std::uint64_t denominator) {
    return (2 * numerator + denominator) / (2 * denominator);
}

// Raises DecodeError unless a picture measured at width × height pixels fits the picture limits
// and the rasteriser's side limit; format names the file's format in the message.
void checkBitmapSize(std::uint64_t width, std::uint64_t height, const char* format);

}  // namespace vistrel::metafile
