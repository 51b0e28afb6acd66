#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The device-independent bitmap shared by BMP files and the BMP-based images inside icons: the
// header that follows a BMP file header (or starts an icon image), its colour masks and palette,
// and the conversion of one stored row into 8-bit RGB.
namespace vistrel::codecs::dib {

// Header sizes we read; anything else is refused.
inline constexpr std::uint32_t kCoreHeaderSize = 12;
inline constexpr std::uint32_t kOs2ShortHeaderSize = 16;  // OS/2 2.x, truncated
inline constexpr std::uint32_t kInfoHeaderSize = 40;
inline constexpr std::uint32_t kV2HeaderSize = 52;
inline constexpr std::uint32_t kV3HeaderSize = 56;
inline constexpr std::uint32_t kV4HeaderSize = 108;
inline constexpr std::uint32_t kV5HeaderSize = 124;
inline constexpr std::uint32_t kOs2HeaderSize = 64;  // OS/2 2.x, full
inline constexpr std::size_t kMaxPaletteEntries = 256;

enum class Compression { none, rle8, rle4, bitfields };

// One colour channel of a 16- or 32-bit pixel: a contiguous run of bits, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    unsigned bits = 0;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct Header {
    std::uint32_t headerSize = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // rows of the stored image, always positive
    bool topDown = false;
    std::uint16_t bitCount = 0;
    Compression compression = Compression::none;
    std::array<Channel, 3> channels{};  // red, green, blue; used for 16 and 32 bits
    bool plainBgr32 = false;            // 32 bits laid out B, G, R, unused: the fast path
    // Entries beyond what the file holds stay black, so that any index is a valid lookup.
    std::array<Rgb, kMaxPaletteEntries> palette{};
    std::uint64_t stride = 0;          // bytes per stored row, padded to 4
    std::uint64_t rowBytes = 0;        // bytes of pixels in one row, without padding
    std::size_t naturalDataStart = 0;  // just past header, masks and palette
};

// Reads the header that starts dib. paletteEnd bounds the palette (the BMP file's pixel offset,
// or the image's end inside an icon); the palette is clamped to what lies before it. For a BMP
// file the row count is the height; an icon image stores twice its height (picture plus mask),
// which the caller halves. Throws DecodeError naming format for anything malformed.
Header parseHeader(std::span<const std::uint8_t> dib, std::size_t paletteEnd, const char* format);

// Converts the stored row src (at least header.rowBytes bytes) into width RGB pixels.
void convertRow(const Header& header, const std::uint8_t* src, std::uint32_t width,
                std::uint8_t* rgb);

}  // namespace vistrel::codecs::dib
