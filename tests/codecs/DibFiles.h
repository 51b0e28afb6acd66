#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Small BMP and ICO files built in memory for the decoder tests.
namespace vistrel::codecs::test {

// A BMP file with a 40-byte info header. masks are written right after the header; palette
// entries are RGB; pixels are the stored rows, padding included.
struct BmpLayout {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks;
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::vector<std::uint8_t> pixels;
};
BmpLayout bmpLayout(std::int32_t width, std::int32_t height, std::uint16_t bitCount = 24,
                    std::uint32_t compression = 0);
std::vector<std::uint8_t> makeBmp(const BmpLayout& layout);

// An icon file of the given directory entries, images stored after the directory in order.
struct IconEntryLayout {
    std::uint8_t width = 32;  // 0 means 256
    std::uint8_t height = 32;
    std::uint16_t bitCount = 32;
    std::vector<std::uint8_t> image;
};
std::vector<std::uint8_t> makeIcon(const std::vector<IconEntryLayout>& entries);

// A BMP-based icon image of one colour (RGB), 24- or 32-bit; with 32 bits every pixel gets alpha.
// The AND mask hides the pixels whose masked(x, y) is true (y counted from the top).
template <class Masked>
std::vector<std::uint8_t> makeIconBitmap(std::uint32_t width, std::uint32_t height,
                                         std::array<std::uint8_t, 3> rgb, std::uint16_t bitCount,
                                         std::uint8_t alpha, Masked masked);

void appendLe16(std::vector<std::uint8_t>& out, std::uint32_t value);
void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value);

template <class Masked>
std::vector<std::uint8_t> makeIconBitmap(std::uint32_t width, std::uint32_t height,
                                         std::array<std::uint8_t, 3> rgb, std::uint16_t bitCount,
                                         std::uint8_t alpha, Masked masked) {
    std::vector<std::uint8_t> out;
    appendLe32(out, 40);
    appendLe32(out, width);
    appendLe32(out, height * 2);
    appendLe16(out, 1);
    appendLe16(out, bitCount);
    for (int i = 0; i < 6; ++i) {
        appendLe32(out, 0);
    }
    const std::size_t bytesPerPixel = bitCount / 8;
    const std::size_t stride = (width * bytesPerPixel + 3) / 4 * 4;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::vector<std::uint8_t> line(stride, 0);
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &line[x * bytesPerPixel];
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
            if (bytesPerPixel == 4) {
                p[3] = alpha;
            }
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    const std::size_t maskStride = (width + 31) / 32 * 4;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::vector<std::uint8_t> line(maskStride, 0);
        for (std::uint32_t x = 0; x < width; ++x) {
            if (masked(x, height - 1 - row)) {
                line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

}  // namespace vistrel::codecs::test
