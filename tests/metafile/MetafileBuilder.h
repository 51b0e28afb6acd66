#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "platform/metafile/Metafile.h"

namespace vistrel::metafile::test {

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// COLORREF of an RGB triple.
constexpr std::uint32_t colorRef(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return r | (g << 8) | (b << 16);
}

// A placeable WMF: bounding box, units per inch, then records of 16-bit parameters (and bytes).
class WmfBuilder {
  public:
    WmfBuilder(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
               std::uint16_t unitsPerInch) {
        put32(bytes_, 0x9AC6CDD7);
        put16(bytes_, 0);
        for (std::int16_t v : {left, top, right, bottom}) {
            put16(bytes_, static_cast<std::uint16_t>(v));
        }
        put16(bytes_, unitsPerInch);
        put32(bytes_, 0);
        put16(bytes_, 0);  // checksum, not checked by readers
        put16(bytes_, 1);  // in memory
        put16(bytes_, 9);  // header words
        put16(bytes_, 0x0300);
        put32(bytes_, 0);   // size, filled by finish
        put16(bytes_, 16);  // object slots
        put32(bytes_, 0);
        put16(bytes_, 0);
    }

    // Parameters in file order (WMF stores most coordinate pairs y first): words, then bytes
    // padded to a word, then more words.
    WmfBuilder& record(std::uint16_t function, std::vector<std::int32_t> words,
                       std::span<const std::uint8_t> tail = {},
                       std::vector<std::int32_t> after = {}) {
        const std::size_t tailWords = (tail.size() + 1) / 2;
        put32(bytes_, static_cast<std::uint32_t>(3 + words.size() + tailWords + after.size()));
        put16(bytes_, function);
        for (const std::int32_t w : words) {
            put16(bytes_, static_cast<std::uint16_t>(w));
        }
        bytes_.insert(bytes_.end(), tail.begin(), tail.end());
        if (tail.size() % 2) {
            bytes_.push_back(0);
        }
        for (const std::int32_t w : after) {
            put16(bytes_, static_cast<std::uint16_t>(w));
        }
        return *this;
    }

    std::vector<std::uint8_t> finish(bool withEof = true) const {
        auto out = bytes_;
        if (withEof) {
            put32(out, 3);
            put16(out, 0);
        }
        set32(out, 22 + 6, static_cast<std::uint32_t>((out.size() - 22) / 2));
        return out;
    }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Low and high words of a 32-bit WMF parameter.
inline std::vector<std::int32_t> words32(std::uint32_t v) {
    return {static_cast<std::int32_t>(v & 0xFFFF), static_cast<std::int32_t>(v >> 16)};
}

// An EMF with its frame in 0.01 mm and its reference device in pixels and millimetres.
class EmfBuilder {
  public:
    EmfBuilder(std::array<std::int32_t, 4> frame, std::int32_t devicePixelsX,
               std::int32_t devicePixelsY, std::int32_t deviceMmX, std::int32_t deviceMmY) {
        put32(bytes_, 1);
        put32(bytes_, 88);
        for (int i = 0; i < 4; ++i) {
            put32(bytes_, 0);  // bounds
        }
        for (const std::int32_t v : frame) {
            put32(bytes_, static_cast<std::uint32_t>(v));
        }
        put32(bytes_, 0x464D4520);
        put32(bytes_, 0x10000);
        put32(bytes_, 0);   // bytes, filled by finish
        put32(bytes_, 0);   // records
        put16(bytes_, 16);  // handles
        put16(bytes_, 0);
        put32(bytes_, 0);
        put32(bytes_, 0);
        put32(bytes_, 0);
        for (const std::int32_t v : {devicePixelsX, devicePixelsY, deviceMmX, deviceMmY}) {
            put32(bytes_, static_cast<std::uint32_t>(v));
        }
    }

    EmfBuilder& record(std::uint32_t type, std::vector<std::int32_t> params,
                       std::span<const std::uint8_t> tail = {}) {
        const std::size_t padded = (tail.size() + 3) / 4 * 4;
        put32(bytes_, type);
        put32(bytes_, static_cast<std::uint32_t>(8 + params.size() * 4 + padded));
        for (const std::int32_t p : params) {
            put32(bytes_, static_cast<std::uint32_t>(p));
        }
        bytes_.insert(bytes_.end(), tail.begin(), tail.end());
        bytes_.resize(bytes_.size() + padded - tail.size());
        ++records_;
        return *this;
    }

    std::vector<std::uint8_t> finish(bool withEof = true) const {
        auto out = bytes_;
        if (withEof) {
            for (const std::uint32_t v : {14u, 20u, 0u, 16u, 20u}) {
                put32(out, v);
            }
        }
        set32(out, 48, static_cast<std::uint32_t>(out.size()));
        set32(out, 52, records_ + 2);
        return out;
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t records_ = 0;
};

// EMF record types the tests write.
namespace emf {
enum : std::uint32_t {
    kPolygon = 3,
    kPolyline = 4,
    kPolyPolygon = 8,
    kSetWindowExtEx = 9,
    kSetWindowOrgEx = 10,
    kSetViewportExtEx = 11,
    kSetViewportOrgEx = 12,
    kSetPixelV = 15,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetPolyFillMode = 19,
    kSetTextAlign = 22,
    kSetBkColor = 25,
    kMoveToEx = 27,
    kExcludeClipRect = 29,
    kIntersectClipRect = 30,
    kScaleWindowExtEx = 32,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrushIndirect = 39,
    kEllipse = 42,
    kRectangle = 43,
    kRoundRect = 44,
    kArc = 45,
    kChord = 46,
    kPie = 47,
    kLineTo = 54,
    kStretchDiBits = 81,
    kExtCreateFontIndirectW = 82,
    kExtTextOutW = 84,
};
constexpr std::int32_t kNullPen = static_cast<std::int32_t>(0x80000008);  // a stock object
}  // namespace emf

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

inline constexpr Rgb kWhiteRgb{255, 255, 255};
inline constexpr Rgb kBlackRgb{0, 0, 0};
inline constexpr Rgb kRedRgb{255, 0, 0};
inline constexpr Rgb kGreenRgb{0, 255, 0};
inline constexpr Rgb kBlueRgb{0, 0, 255};

// Every row of a metafile, read through the decoder.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;

    Rgb at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

inline Picture render(std::span<const std::uint8_t> file) {
    const auto decoder = openMetafile(file);
    Picture picture{decoder->width(), decoder->height(), {}};
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        decoder->readRow(
            std::span(picture.rgb).subspan(static_cast<std::size_t>(y) * picture.width * 3));
    }
    return picture;
}

// A device-independent bitmap, 40-byte header, colour table and rows padded to four bytes.
// palette entries are 0xRRGGBB; pixels: palette indices (up to 8 bits) or 0xRRGGBB, rows top to
// bottom.
inline std::vector<std::uint8_t> makeDib(std::uint16_t bitCount, std::int32_t width,
                                         std::int32_t height, bool topDown,
                                         const std::vector<std::uint32_t>& palette,
                                         const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(topDown ? -height : height));
    put16(out, 1);
    put16(out, bitCount);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(palette.size()));
    put32(out, 0);
    for (const std::uint32_t c : palette) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c >> 16));
        out.push_back(0);
    }
    const std::size_t stride = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
    for (std::int32_t row = 0; row < height; ++row) {
        const std::int32_t y = topDown ? row : height - 1 - row;
        std::vector<std::uint8_t> line(stride, 0);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y * width + x)];
            const std::size_t ux = static_cast<std::size_t>(x);
            if (bitCount <= 8) {
                const std::size_t bit = ux * bitCount;
                line[bit / 8] |= static_cast<std::uint8_t>(p << (8 - bitCount - bit % 8));
            } else {
                const std::size_t bytes = bitCount / 8;
                line[ux * bytes] = static_cast<std::uint8_t>(p);
                line[ux * bytes + 1] = static_cast<std::uint8_t>(p >> 8);
                line[ux * bytes + 2] = static_cast<std::uint8_t>(p >> 16);
            }
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

}  // namespace vistrel::metafile::test
