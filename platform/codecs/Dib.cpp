/*
 * Parses a device-independent bitmap header into one uniform description and expands stored rows
 * into RGB according to it. parseHeader picks the field layout from the header's size, checks the
 * fields against each other, then derives channel masks, palette and row sizes; a header it
 * rejects ends in a DecodeError that starts with the caller's format name. convertRow relies on
 * those checks and makes none of its own. Masks are handled in two halves: makeChannel analyses a
 * mask once during parsing, and scaleChannel applies the result to each pixel that needs it.
 */
#include "platform/codecs/Dib.h"
#include "platform/codecs/LittleEndian.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>

#include "platform/codecs/RowDecoder.h"

namespace vistrel::codecs::dib {
namespace {

constexpr std::uint32_t kCompressionRgb = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionBitfields = 3;
constexpr std::uint32_t kCompressionAlphaBitfields = 6;  // masks for red, green, blue and alpha
constexpr std::size_t kMaskBytes = 12;                   // three 32-bit masks
constexpr std::size_t kAlphaMaskBytes = 16;

[[noreturn]] void fail(const char* format, const std::string& what) {
    throw DecodeError(std::string(format) + ": " + what);
}

// Splits a mask into a shift and a width. For 0x07E0 the shift is 5, the run left over is 0x3F and
// the width is 6 bits.
Channel makeChannel(std::uint32_t mask, const char* format) {
    Channel c;
    c.mask = mask;
    if (mask == 0) {
        return c;  // the channel reads as 0
    }
    c.shift = static_cast<unsigned>(std::countr_zero(mask));
    const std::uint32_t run = mask >> c.shift;
    // Adding 1 to an unbroken run of ones clears them all, so the AND is 0; a gap leaves a bit
    // standing, as in 101 & 110 = 100 in binary.
    if ((run & (run + 1)) != 0) {  // wraps to 0 for a full mask, which is contiguous
        fail(format, "colour mask is not one contiguous run of bits");
    }
    c.bits = static_cast<unsigned>(std::popcount(run));
    return c;
}

// Stretches a channel of any width to 0..255, rounding to nearest. A 5-bit 16 gives (16 × 255 +
// 15) ÷ 31 = 132, and the maximum 31 gives 255. The arithmetic is 64-bit because a mask may be up
// to 32 bits wide, and both the product and the 1 << bits would then overflow 32 bits.
std::uint8_t scaleChannel(const Channel& c, std::uint32_t pixel) {
    if (c.bits == 0) {
        return 0;
    }
    const std::uint64_t value = (pixel & c.mask) >> c.shift;
    if (c.bits == 8) {
        return static_cast<std::uint8_t>(value);
    }
    const std::uint64_t max = (std::uint64_t{1} << c.bits) - 1;
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

// The hot path of large uncompressed files: the pointers never overlap, which lets the compiler
// vectorise the swap.
void swapBgr24(const std::uint8_t* __restrict src, std::uint8_t* __restrict rgb,
               std::uint32_t width) {
    // Counting in size_t keeps width * 3 from wrapping in 32 bits where size_t is wider.
    for (std::size_t i = 0; i < std::size_t{width} * 3; i += 3) {
        rgb[i] = src[i + 2];
        rgb[i + 1] = src[i + 1];
        rgb[i + 2] = src[i];
    }
}

bool validBitCount(std::uint16_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
           bits == 32;
}

}  // namespace

// Offsets count from the header's first byte, paletteEnd included, which is why readLayout
// subtracts the file header's size before calling. A palette cut short by paletteEnd or by the end
// of the data is accepted with fewer entries, whereas a cut header or cut masks are rejected.
Header parseHeader(std::span<const std::uint8_t> dib, std::size_t paletteEnd, const char* format) {
    if (dib.size() < 4) {
        fail(format, "file ends inside the bitmap header");
    }
    Header h;
    h.headerSize = le32(dib, 0);
    const std::uint32_t size = h.headerSize;
    const bool os2v2 = size == kOs2ShortHeaderSize || size == kOs2HeaderSize;
    if (size != kCoreHeaderSize && size != kInfoHeaderSize && size != kV2HeaderSize &&
        size != kV3HeaderSize && size != kV4HeaderSize && size != kV5HeaderSize && !os2v2) {
        fail(format, "unsupported bitmap header size " + std::to_string(size));
    }
    if (dib.size() < size) {
        fail(format, "file ends inside the bitmap header");
    }

    std::uint16_t planes = 0;
    // These defaults stand for the headers that have no such fields: uncompressed, with no palette
    // count given.
    std::uint32_t compression = kCompressionRgb;
    std::uint32_t colorsUsed = 0;
    std::size_t paletteEntrySize = 4;
    if (size == kCoreHeaderSize) {
        h.width = le16(dib, 4);
        h.height = le16(dib, 6);
        planes = le16(dib, 8);
        h.bitCount = le16(dib, 10);
        paletteEntrySize = 3;
        // The general bit count test further down would let 16 and 32 through, so this older
        // header needs its own.
        if (h.bitCount == 16 || h.bitCount == 32) {
            fail(format, "unsupported bit count " + std::to_string(h.bitCount));
        }
    } else {
        const auto width = static_cast<std::int32_t>(le32(dib, 4));
        const auto height = static_cast<std::int32_t>(le32(dib, 8));
        if (width < 0) {
            fail(format, "negative width");
        }
        // The lowest 32-bit value has no positive counterpart, so negating it below would
        // overflow.
        if (height == std::numeric_limits<std::int32_t>::min()) {
            fail(format, "invalid height");
        }
        h.width = static_cast<std::uint32_t>(width);
        // The sign of the height only gives the row order: -480 means 480 rows stored from the top
        // down.
        h.topDown = height < 0;
        h.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
        planes = le16(dib, 12);
        h.bitCount = le16(dib, 14);
        if (size > kOs2ShortHeaderSize) {
            compression = le32(dib, 16);
            colorsUsed = le32(dib, 32);
        }
        // The second OS/2 header numbers its compressions differently above RLE4 (Huffman,
        // RLE24): none of those is drawn.
        if (os2v2 && compression > kCompressionRle4) {
            fail(format, "unsupported OS/2 compression " + std::to_string(compression));
        }
    }
    if (planes != 1) {
        fail(format, "plane count must be 1, not " + std::to_string(planes));
    }
    if (!validBitCount(h.bitCount)) {
        fail(format, "unsupported bit count " + std::to_string(h.bitCount));
    }
    // Later code needs both sizes to be at least 1: RleRows divides by the bytes of a row, and
    // readLayout subtracts 1 from the height.
    if (h.width == 0 || h.height == 0) {
        fail(format, "picture has no pixels");
    }

    std::size_t masksAfterHeader = 0;
    switch (compression) {
        case kCompressionRgb:
            h.compression = Compression::none;
            break;
        case kCompressionRle8:
            h.compression = Compression::rle8;
            if (h.bitCount != 8) {
                fail(format, "8-bit run-length compression needs 8 bits per pixel");
            }
            break;
        case kCompressionRle4:
            h.compression = Compression::rle4;
            if (h.bitCount != 4) {
                fail(format, "4-bit run-length compression needs 4 bits per pixel");
            }
            break;
        case kCompressionBitfields:
        case kCompressionAlphaBitfields:
            h.compression = Compression::bitfields;
            if (h.bitCount != 16 && h.bitCount != 32) {
                fail(format, "bit fields need 16 or 32 bits per pixel");
            }
            // Only with this header do the masks sit between header and palette, so only here do
            // they push the palette back, by 12 or 16 bytes.
            if (size == kInfoHeaderSize) {
                masksAfterHeader =
                    compression == kCompressionBitfields ? kMaskBytes : kAlphaMaskBytes;
            }
            break;
        default:
            fail(format, "unsupported compression " + std::to_string(compression));
    }
    // RleRows::row flips the row order unconditionally, so a top-down picture would come out
    // upside down.
    if ((h.compression == Compression::rle8 || h.compression == Compression::rle4) && h.topDown) {
        fail(format, "a run-length compressed bitmap cannot be top-down");
    }

    // Masks: inside the header from V2 on, else right after an info header.
    if (h.compression == Compression::bitfields) {
        const std::size_t at = size == kInfoHeaderSize ? kInfoHeaderSize : 40;
        if (dib.size() < at + kMaskBytes) {
            fail(format, "file ends inside the colour masks");
        }
        // Red, green and blue, in that order. A fourth mask is not read, but masksAfterHeader has
        // counted its bytes, so the palette is still found in the right place.
        for (std::size_t i = 0; i < 3; ++i) {
            h.channels[i] = makeChannel(le32(dib, at + 4 * i), format);
        }
    } else if (h.bitCount == 16) {
        // Without masks in the file, 16-bit pixels have 5 bits a channel and the top bit is
        // unused.
        h.channels = {makeChannel(0x7C00, format), makeChannel(0x03E0, format),
                      makeChannel(0x001F, format)};
    } else if (h.bitCount == 32) {
        h.channels = {makeChannel(0xFF0000, format), makeChannel(0xFF00, format),
                      makeChannel(0xFF, format)};
    }
    // Holds for the default 32-bit layout and for explicit masks that spell out the same one.
    // convertRow then copies bytes instead of masking and scaling every pixel.
    h.plainBgr32 = h.bitCount == 32 && h.channels[0].mask == 0xFF0000 &&
                   h.channels[1].mask == 0xFF00 && h.channels[2].mask == 0xFF;

    const std::uint64_t paletteStart = std::uint64_t{size} + masksAfterHeader;
    std::uint64_t declaredEntries = colorsUsed;
    // A count of 0 means a full palette at these depths, so 16 entries for 4 bits.
    if (declaredEntries == 0 && h.bitCount <= 8) {
        declaredEntries = std::uint64_t{1} << h.bitCount;
    }
    const std::uint64_t limit = std::min<std::uint64_t>(paletteEnd, dib.size());
    const std::uint64_t available =
        limit > paletteStart ? (limit - paletteStart) / paletteEntrySize : 0;
    // The file's own count is not trusted for reading. An 8-bit picture with a 40-byte header and
    // paletteEnd 440 declares 256 entries but has room for (440 - 40) ÷ 4 = 100, so 100 are
    // loaded.
    const std::uint64_t entries =
        std::min<std::uint64_t>({declaredEntries, available, kMaxPaletteEntries});
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = static_cast<std::size_t>(paletteStart) + i * paletteEntrySize;
        // Entries are stored blue first, in the 3-byte and the 4-byte form alike; a fourth byte is
        // ignored.
        h.palette[i] = Rgb{dib[at + 2], dib[at + 1], dib[at]};
    }
    // Uses the declared count, not the loaded one: in the 8-bit case above the data would start at
    // 40 + 256 × 4 = 1064, however many entries were present.
    const std::uint64_t dataStart = paletteStart + declaredEntries * paletteEntrySize;
    h.naturalDataStart = static_cast<std::size_t>(
        std::min<std::uint64_t>(dataStart, std::numeric_limits<std::size_t>::max()));

    const std::uint64_t bitsPerRow = std::uint64_t{h.width} * h.bitCount;
    // rowBytes is what the pixels occupy, stride the distance between rows, padded to 4 bytes. Ten
    // 1-bit pixels take 2 bytes with a stride of 4.
    h.rowBytes = (bitsPerRow + 7) / 8;
    h.stride = (bitsPerRow + 31) / 32 * 4;
    return h;
}

// src must hold the stored bytes for width pixels and rgb must have room for width * 3; neither is
// checked. The header must come from parseHeader, whose channels and plainBgr32 flag are used as
// they are.
void convertRow(const Header& header, const std::uint8_t* src, std::uint32_t width,
                std::uint8_t* rgb) {
    const auto& pal = header.palette;
    auto put = [&rgb](const Rgb& c) {
        rgb[0] = c.r;
        rgb[1] = c.g;
        rgb[2] = c.b;
        rgb += 3;
    };
    switch (header.bitCount) {
        case 1:
            for (std::uint32_t x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 5.
                put(pal[(src[x >> 3] >> (7 - (x & 7))) & 1]);
            }
            break;
        case 2:
            for (std::uint32_t x = 0; x < width; ++x) {
                // Four pixels a byte, high pair first: x = 6 is in byte 1, shifted right by 2.
                put(pal[(src[x >> 2] >> (6 - 2 * (x & 3))) & 3]);
            }
            break;
        case 4:
            for (std::uint32_t x = 0; x < width; ++x) {
                // Even pixels take the high nibble, odd ones the low.
                put(pal[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)]);
            }
            break;
        case 8:
            for (std::uint32_t x = 0; x < width; ++x) {
                put(pal[src[x]]);
            }
            break;
        case 24:
            swapBgr24(src, rgb, width);
            break;
        case 16:
            for (std::uint32_t x = 0; x < width; ++x, src += 2, rgb += 3) {
                const std::uint32_t pixel = src[0] | (src[1] << 8);
                rgb[0] = scaleChannel(header.channels[0], pixel);
                rgb[1] = scaleChannel(header.channels[1], pixel);
                rgb[2] = scaleChannel(header.channels[2], pixel);
            }
            break;
        case 32:
            if (header.plainBgr32) {
                for (std::uint32_t x = 0; x < width; ++x, src += 4, rgb += 3) {
                    rgb[0] = src[2];
                    rgb[1] = src[1];
                    rgb[2] = src[0];
                }
                break;
            }
            for (std::uint32_t x = 0; x < width; ++x, src += 4, rgb += 3) {
                // The bytes are widened before shifting because a plain int would overflow when a
                // top byte of 128 or more moves up 24 bits.
                const std::uint32_t pixel = static_cast<std::uint32_t>(src[0]) |
                                            (static_cast<std::uint32_t>(src[1]) << 8) |
                                            (static_cast<std::uint32_t>(src[2]) << 16) |
                                            (static_cast<std::uint32_t>(src[3]) << 24);
                rgb[0] = scaleChannel(header.channels[0], pixel);
                rgb[1] = scaleChannel(header.channels[1], pixel);
                rgb[2] = scaleChannel(header.channels[2], pixel);
            }
            break;
        default:
            break;  // parseHeader admits no other bit count
    }
}

}  // namespace vistrel::codecs::dib
