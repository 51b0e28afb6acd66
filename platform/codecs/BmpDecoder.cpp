#include <cstring>
#include <optional>
#include <string>

#include "platform/codecs/BmpRle.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/Dib.h"

// BMP files: a 14-byte file header, then a device-independent bitmap. Every variant is drawn
// opaque; the fourth byte of a 32-bit pixel and any alpha mask are ignored. Uncompressed rows are
// converted straight from the file's bytes, so rows that nobody reads cost nothing.
namespace vistrel::codecs {
namespace {

constexpr const char* kFormat = "BMP";
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kPixelOffsetAt = 10;

class BmpDecoder final : public RowDecoder {
  public:
    BmpDecoder(std::span<const std::uint8_t> file, const dib::Header& header,
               std::size_t pixelOffset)
        : file_(file), header_(header), pixelOffset_(pixelOffset) {
        if (header_.compression == dib::Compression::rle8 ||
            header_.compression == dib::Compression::rle4) {
            rle_.emplace(header_, file_.subspan(pixelOffset_));
        }
    }

    std::uint32_t width() const override { return header_.width; }
    std::uint32_t height() const override { return header_.height; }

    void readRow(std::span<std::uint8_t> rgb) override {
        if (nextRow_ >= header_.height) {
            throw DecodeError("BMP: read past the last row");
        }
        if (rle_) {
            rle_->row(nextRow_, rgb.data());
        } else {
            const std::uint64_t stored = header_.topDown ? nextRow_ : header_.height - 1 - nextRow_;
            // openBmp checked that every row lies inside the file.
            const std::uint8_t* src = file_.data() + pixelOffset_ + stored * header_.stride;
            dib::convertRow(header_, src, header_.width, rgb.data());
        }
        ++nextRow_;
    }

    void skipRows(std::uint32_t count) override {
        if (count > header_.height - nextRow_) {
            throw DecodeError("BMP: skip past the last row");
        }
        nextRow_ += count;
    }

  private:
    std::span<const std::uint8_t> file_;
    dib::Header header_;
    std::size_t pixelOffset_;
    std::optional<RleRows> rle_;  // refers to header_, so declared after it
    std::uint32_t nextRow_ = 0;
};

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

std::unique_ptr<RowDecoder> openBmp(std::span<const std::uint8_t> file) {
    if (file.size() < kFileHeaderSize + 4 || file[0] != 'B' || file[1] != 'M') {
        throw DecodeError("BMP: not a bitmap file");
    }
    const std::uint32_t pixelOffset = le32(file, kPixelOffsetAt);
    const dib::Header header = dib::parseHeader(
        file.subspan(kFileHeaderSize),
        pixelOffset >= kFileHeaderSize ? pixelOffset - kFileHeaderSize : 0, kFormat);
    checkPictureSize(header.width, header.height, kFormat);
    if (pixelOffset < kFileHeaderSize + header.headerSize || pixelOffset > file.size()) {
        throw DecodeError("BMP: pixel data offset " + std::to_string(pixelOffset) +
                          " lies outside the file");
    }
    if (header.compression == dib::Compression::none ||
        header.compression == dib::Compression::bitfields) {
        // The last row needs no padding. Sizes are bounded by kMaxPixels, so nothing overflows.
        const std::uint64_t needed =
            std::uint64_t{pixelOffset} + header.stride * (header.height - 1) + header.rowBytes;
        if (needed > file.size()) {
            throw DecodeError("BMP: pixel data truncated: the file holds " +
                              std::to_string(file.size()) + " bytes of the " +
                              std::to_string(needed) + " needed");
        }
    }
    return std::make_unique<BmpDecoder>(file, header, pixelOffset);
}

}  // namespace vistrel::codecs
