#include "platform/metafile/Dib.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "platform/codecs/RowDecoder.h"
#include "platform/metafile/ByteReader.h"
#include "platform/metafile/Limits.h"

namespace vistrel::metafile {

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitFields = 3;
// The rasteriser takes bitmaps up to this many pixels on a side.
constexpr std::int64_t kMaxDibSide = 32'767;

struct DibHeader {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows top to bottom
    std::uint32_t bitCount = 0;
    std::uint32_t compression = kCompressionNone;
    std::uint32_t colorsUsed = 0;
    std::size_t colorEntrySize = 4;
    std::size_t masksSize = 0;  // bit-field masks after a 40-byte header
};

DibHeader readHeader(const ByteReader& in) {
    DibHeader h;
    h.headerSize = in.u32(0);
    if (h.headerSize == kCoreHeaderSize) {
        h.width = in.u16(4);
        h.height = in.u16(6);
        h.bitCount = in.u16(10);
        h.colorEntrySize = 3;
        return h;
    }
    if (h.headerSize < kInfoHeaderSize) {
        throw codecs::DecodeError("metafile: bitmap header of " + std::to_string(h.headerSize) +
                                  " bytes is not a known kind");
    }
    h.width = in.i32(4);
    h.height = in.i32(8);
    h.bitCount = in.u16(14);
    h.compression = in.u32(16);
    h.colorsUsed = in.u32(32);
    if (h.compression == kCompressionBitFields && h.headerSize == kInfoHeaderSize) {
        h.masksSize = 12;
    }
    return h;
}

std::size_t paletteEntries(const DibHeader& h) {
    if (h.bitCount <= 8) {
        const std::size_t full = std::size_t{1} << h.bitCount;
        return h.colorsUsed == 0 || h.colorsUsed > full ? full : h.colorsUsed;
    }
    // Deeper bitmaps may carry a palette for display optimisation; it is skipped.
    return h.colorsUsed > (1u << 16) ? 0 : h.colorsUsed;
}

bool supportedDepth(std::uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Extracts a channel through a mask and scales it to 8 bits.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> shift;
    const std::uint32_t value = (pixel & mask) >> shift;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(value) * 255 + max / 2) / max);
}

std::size_t rowBytes(std::int64_t width, std::uint32_t bitCount) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4);
}

}  // namespace

std::optional<Image> decodePackedDib(std::span<const std::uint8_t> packed, bool paletteIndices,
                                     std::uint64_t& pixelBudget) {
    const ByteReader in(packed, "bitmap header");
    const DibHeader h = readHeader(in);
    const std::size_t declared = h.headerSize + h.masksSize + paletteEntries(h) * h.colorEntrySize;
    std::size_t infoSize = declared;
    const std::int64_t height = h.height < 0 ? -h.height : h.height;
    if (h.compression == kCompressionNone && h.width > 0 && h.width <= kMaxDibSide &&
        height <= kMaxDibSide) {
        // Uncompressed bits take a known length at the end; what lies before them is header and
        // colour table, however many colours the header claims.
        const std::size_t bits = rowBytes(h.width, h.bitCount) * static_cast<std::size_t>(height);
        const std::size_t fixed = std::size_t{h.headerSize} + h.masksSize;
        if (bits <= packed.size() && packed.size() - bits >= fixed) {
            infoSize = std::min(declared, packed.size() - bits);
        }
    }
    if (infoSize > packed.size()) {
        throw codecs::DecodeError("metafile: bitmap colour table is truncated");
    }
    return decodeDib(packed.first(infoSize), packed.subspan(infoSize), paletteIndices, pixelBudget);
}

std::optional<Image> decodeDib(std::span<const std::uint8_t> info,
                               std::span<const std::uint8_t> bits, bool paletteIndices,
                               std::uint64_t& pixelBudget) {
    const ByteReader header(info, "bitmap header");
    const DibHeader h = readHeader(header);
    if (!supportedDepth(h.bitCount) ||
        (h.compression != kCompressionNone &&
         !(h.compression == kCompressionBitFields && (h.bitCount == 16 || h.bitCount == 32)))) {
        return std::nullopt;
    }
    if (paletteIndices && h.bitCount <= 8) {
        return std::nullopt;
    }
    const std::int64_t width = h.width;
    const std::int64_t height = h.height < 0 ? -h.height : h.height;
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    if (width > kMaxDibSide || height > kMaxDibSide ||
        static_cast<std::uint64_t>(width * height) > kMaxDibPixels) {
        throw codecs::DecodeError("metafile: embedded bitmap of " + std::to_string(width) + " x " +
                                  std::to_string(height) + " pixels is over the limit");
    }
    const auto pixelCount = static_cast<std::uint64_t>(width * height);
    if (pixelCount > pixelBudget) {
        throw codecs::DecodeError("metafile: embedded bitmaps exceed the limit of " +
                                  std::to_string(kMaxTotalDibPixels) + " pixels per file");
    }
    pixelBudget -= pixelCount;

    std::uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
    if (h.bitCount == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    if (h.compression == kCompressionBitFields) {
        for (std::size_t i = 0; i < 3; ++i) {
            masks[i] = header.u32(h.headerSize + i * 4);
        }
    }
    std::vector<std::uint32_t> palette;
    const std::size_t paletteOffset = std::size_t{h.headerSize} + h.masksSize;
    const std::size_t room =
        info.size() > paletteOffset ? (info.size() - paletteOffset) / h.colorEntrySize : 0;
    const std::size_t entries = h.bitCount <= 8 ? std::min(paletteEntries(h), room) : 0;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = paletteOffset + i * h.colorEntrySize;
        palette.push_back((std::uint32_t{header.u8(at + 2)} << 16) |
                          (std::uint32_t{header.u8(at + 1)} << 8) | header.u8(at));
    }

    const auto stride =
        static_cast<std::size_t>((static_cast<std::uint64_t>(width) * h.bitCount + 31) / 32 * 4);
    const ByteReader rows(bits, "bitmap bits");
    rows.need(0, stride * static_cast<std::size_t>(height));

    Image image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.pixels.resize(static_cast<std::size_t>(pixelCount));
    const bool bottomUp = h.height > 0;
    image.bottomUp = bottomUp;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::size_t sourceRow = static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
        const std::uint8_t* src = bits.data() + sourceRow * stride;
        std::uint32_t* dst = image.pixels.data() + static_cast<std::size_t>(y * width);
        for (std::int64_t x = 0; x < width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            std::uint32_t pixel = 0;
            switch (h.bitCount) {
                case 1:
                case 4:
                case 8: {
                    const std::size_t bitOffset = ux * h.bitCount;
                    const std::uint32_t byte = src[bitOffset / 8];
                    const std::uint32_t shift = 8 - h.bitCount - (bitOffset % 8);
                    const std::uint32_t index = (byte >> shift) & ((1u << h.bitCount) - 1);
                    pixel = index < palette.size() ? palette[index] : 0;
                    break;
                }
                case 16: {
                    const std::uint32_t raw = src[ux * 2] | (src[ux * 2 + 1] << 8);
                    pixel = (channel(raw, masks[0]) << 16) | (channel(raw, masks[1]) << 8) |
                            channel(raw, masks[2]);
                    break;
                }
                case 24:
                    pixel = (std::uint32_t{src[ux * 3 + 2]} << 16) |
                            (std::uint32_t{src[ux * 3 + 1]} << 8) | src[ux * 3];
                    break;
                case 32: {
                    const std::uint32_t raw = std::uint32_t{src[ux * 4]} |
                                              (std::uint32_t{src[ux * 4 + 1]} << 8) |
                                              (std::uint32_t{src[ux * 4 + 2]} << 16) |
                                              (std::uint32_t{src[ux * 4 + 3]} << 24);
                    pixel = (channel(raw, masks[0]) << 16) | (channel(raw, masks[1]) << 8) |
                            channel(raw, masks[2]);
                    break;
                }
                default:
                    break;
            }
            dst[ux] = pixel;
        }
    }
    return image;
}

}  // namespace vistrel::metafile
