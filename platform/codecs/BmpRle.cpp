/*
 * Expands RLE4 and RLE8 commands into RGB rows, holding one band of rows at a time. A single
 * interpreter, walk, serves two passes: the constructor runs it with a sink that wants no pixels,
 * to record a cursor for each band, and decodeBand runs it again from such a cursor with a sink
 * that paints. row converts a top-based row number to a stored one, decodes its band unless that
 * is the band held, and copies the row out. Reading rows in order decodes a band once; jumping
 * back and forth between bands decodes them again.
 */
#include "platform/codecs/BmpRle.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vistrel::codecs {
namespace {

constexpr std::uint8_t kEscape = 0;
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;
constexpr std::size_t kNoBand = std::numeric_limits<std::size_t>::max();

// Receives no pixels: used to find where bands start.
struct NoPixels {
    bool wants(std::uint64_t) const { return false; }
    void set(std::uint64_t, std::uint64_t, std::uint8_t) {}
};

// Writes the pixels of stored rows [first, first + rows) into an RGB band.
struct BandPixels {
    const dib::Header& header;
    std::uint64_t first;
    std::uint64_t rows;
    std::uint8_t* rgb;

    bool wants(std::uint64_t y) const { return y >= first && y - first < rows; }
    void set(std::uint64_t y, std::uint64_t x, std::uint8_t index) {
        const dib::Rgb& c = header.palette[index];
        std::uint8_t* p = rgb + ((y - first) * header.width + x) * 3;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
};

// Follows the commands from cursor until the walk reaches stored row stopRow or the data ends.
template <class Sink>
void walk(const dib::Header& header, std::span<const std::uint8_t> d, RleRows::Cursor& c,
          std::uint64_t stopRow, Sink& sink) {
    const bool rle8 = header.compression == dib::Compression::rle8;
    const std::uint64_t width = header.width;
    auto indexAt = [rle8](const std::uint8_t* bytes, std::uint64_t i) -> std::uint8_t {
        if (rle8) {
            return bytes[i];
        }
        const std::uint8_t b = bytes[i / 2];
        return (i & 1) ? (b & 0x0F) : (b >> 4);
    };
    // A delta can jump over whole bands. With 100 rows a band, a jump from row 98 to 250 leaves y
    // = 250 as the start of bands 1 and 2; decoding band 1 then stops at once, since 250 is past
    // its stop row 200.
    while (!c.ended && c.y < stopRow) {
        // pos never passes the end of the data, so this subtraction cannot wrap.
        if (d.size() - c.pos < 2) {
            c.ended = true;
            break;
        }
        const std::uint8_t count = d[c.pos];
        const std::uint8_t value = d[c.pos + 1];
        c.pos += 2;
        if (count != kEscape) {
            // Drawing is clipped but x is not: at width 10 and x = 8, a run of 5 draws 2 pixels
            // and leaves x = 13, so later runs draw nothing until x is reset. The test also keeps
            // width - x from wrapping.
            if (sink.wants(c.y) && c.x < width) {
                const std::uint64_t n = std::min<std::uint64_t>(count, width - c.x);
                // RLE4 runs alternate the value's two nibbles, high first.
                const std::uint8_t even = rle8 ? value : value >> 4;
                const std::uint8_t odd = rle8 ? value : value & 0x0F;
                for (std::uint64_t i = 0; i < n; ++i) {
                    sink.set(c.y, c.x + i, (i & 1) ? odd : even);
                }
            }
            c.x += count;
        } else if (value == kEndOfLine) {
            c.x = 0;
            ++c.y;
        } else if (value == kEndOfBitmap) {
            c.ended = true;
        } else if (value == kDelta) {
            if (d.size() - c.pos < 2) {
                c.ended = true;
                break;
            }
            c.x += d[c.pos];
            c.y += d[c.pos + 1];
            c.pos += 2;
        } else {
            // Absolute mode: value indexes follow, padded to a 16-bit boundary.
            const std::uint64_t bytes = rle8 ? value : (value + 1u) / 2;
            // Truncated data still yields the pixels it has: an RLE4 value of 5 needs 3 bytes, and
            // with 2 left, 4 pixels are drawn before the walk ends.
            const std::uint64_t available = std::min<std::uint64_t>(bytes, d.size() - c.pos);
            const std::uint64_t pixels =
                rle8 ? available : std::min<std::uint64_t>(value, available * 2);
            if (sink.wants(c.y) && c.x < width) {
                const std::uint64_t n = std::min<std::uint64_t>(pixels, width - c.x);
                for (std::uint64_t i = 0; i < n; ++i) {
                    sink.set(c.y, c.x + i, indexAt(d.data() + c.pos, i));
                }
            }
            c.x += value;
            const std::uint64_t padded = bytes + (bytes & 1);
            if (d.size() - c.pos < padded) {
                c.pos = d.size();
                c.ended = true;
            } else {
                c.pos += padded;
            }
        }
    }
}

}  // namespace

RleRows::RleRows(const dib::Header& header, std::span<const std::uint8_t> data)
    : header_(header), data_(data), decodedBand_(kNoBand) {
    const std::uint64_t rowBytes = std::uint64_t{header.width} * 3;
    // At width 100 a row takes 300 bytes, so a band holds 873 rows. The lower bound of 1 keeps
    // very wide pictures working.
    bandRows_ = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(kBandBytes / rowBytes, 1, header.height));
    const std::size_t bands = (header.height + bandRows_ - 1) / bandRows_;
    bandStarts_.reserve(bands);
    Cursor cursor;
    NoPixels none;
    // The same cursor carries on from band to band, so no command is walked twice here.
    for (std::size_t b = 0; b < bands; ++b) {
        walk(header_, data_, cursor, std::uint64_t{b} * bandRows_, none);
        bandStarts_.push_back(cursor);
    }
}

void RleRows::decodeBand(std::size_t band) {
    const std::uint64_t first = std::uint64_t{band} * bandRows_;
    const std::uint64_t rows = std::min<std::uint64_t>(bandRows_, header_.height - first);
    // The sink touches only pixels that the data draws, so the refill also clears what the
    // previous band left.
    band_.assign(static_cast<std::size_t>(rows * header_.width * 3), 0xFF);
    Cursor cursor = bandStarts_[band];
    BandPixels sink{header_, first, rows, band_.data()};
    walk(header_, data_, cursor, first + rows, sink);
    decodedBand_ = band;
}

void RleRows::row(std::uint32_t y, std::uint8_t* rgb) {
    // y must be below the height, or this wraps.
    const std::uint64_t stored = header_.height - 1 - y;
    const std::size_t band = static_cast<std::size_t>(stored / bandRows_);
    if (band != decodedBand_) {
        decodeBand(band);
    }
    const std::size_t rowBytes = std::size_t{header_.width} * 3;
    std::memcpy(rgb, band_.data() + (stored - std::uint64_t{band} * bandRows_) * rowBytes,
                rowBytes);
}

}  // namespace vistrel::codecs
