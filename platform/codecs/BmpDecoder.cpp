#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codecs/BmpRle.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/Dib.h"
#include "platform/codecs/LittleEndian.h"

// BMP files: a 14-byte file header, then a device-independent bitmap. Every variant is drawn
// opaque; the fourth byte of a 32-bit pixel and any alpha mask are ignored. Uncompressed rows are
// read one by one from their place in the file, so rows that nobody reads cost nothing.
namespace vistrel::codecs {
namespace {

constexpr const char* kFormat = "BMP";
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kPixelOffsetAt = 10;
// Everything parseHeader may look at: the largest header, masks and a full palette.
constexpr std::size_t kHeadBytes =
    kFileHeaderSize + dib::kV5HeaderSize + 16 + dib::kMaxPaletteEntries * 4;

class BmpDecoder final : public RowDecoder {
  public:
    BmpDecoder(const ByteSource& file, const dib::Header& header, std::uint64_t pixelOffset)
        : file_(file), header_(header), pixelOffset_(pixelOffset) {
        if (header_.compression == dib::Compression::rle8 ||
            header_.compression == dib::Compression::rle4) {
            // The commands are walked whole; no more of them than a picture can need.
            const auto bytes = file_.bytes();
            const auto data = bytes.subspan(std::min<std::size_t>(pixelOffset_, bytes.size()));
            rle_.emplace(header_,
                         data.first(static_cast<std::size_t>(std::min<std::uint64_t>(
                             data.size(), maxBytesToRead(header_.width, header_.height)))));
        } else {
            stored_.resize(static_cast<std::size_t>(header_.rowBytes));
        }
    }

    // Over bytes in memory, which the decoder keeps.
    BmpDecoder(std::unique_ptr<ByteSource> owned, const dib::Header& header,
               std::uint64_t pixelOffset)
        : BmpDecoder(*owned, header, pixelOffset) {
        owned_ = std::move(owned);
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
            // openBmp checked that every row lies inside the file, as it was then.
            const auto got = file_.readAt(pixelOffset_ + stored * header_.stride, stored_);
            if (!got || *got != stored_.size()) {
                throw DecodeError("BMP: cannot read a row");
            }
            dib::convertRow(header_, stored_.data(), header_.width, rgb.data());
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
    std::unique_ptr<ByteSource> owned_;  // the bytes, when opened over memory
    const ByteSource& file_;
    dib::Header header_;
    std::uint64_t pixelOffset_;
    std::optional<RleRows> rle_;        // refers to header_, so declared after it
    std::vector<std::uint8_t> stored_;  // one stored row, uncompressed files
    std::uint32_t nextRow_ = 0;
};

struct Layout {
    dib::Header header;
    std::uint32_t pixelOffset;
};

Layout readLayout(const ByteSource& file) {
    std::uint8_t head[kHeadBytes];
    const auto got = file.readAt(0, head);
    if (!got) {
        throw DecodeError("BMP: reading the file failed");
    }
    const std::span<const std::uint8_t> bytes(head, *got);
    if (bytes.size() < kFileHeaderSize + 4 || bytes[0] != 'B' || bytes[1] != 'M') {
        throw DecodeError("BMP: not a bitmap file");
    }
    const std::uint32_t pixelOffset = le32(bytes, kPixelOffsetAt);
    const dib::Header header = dib::parseHeader(
        bytes.subspan(kFileHeaderSize),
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
    return {header, pixelOffset};
}

}  // namespace

std::unique_ptr<RowDecoder> openBmp(const ByteSource& file) {
    const Layout layout = readLayout(file);
    return std::make_unique<BmpDecoder>(file, layout.header, layout.pixelOffset);
}

std::unique_ptr<RowDecoder> openBmp(std::span<const std::uint8_t> file) {
    auto bytes = std::make_unique<MemoryBytes>(file);
    const Layout layout = readLayout(*bytes);
    return std::make_unique<BmpDecoder>(std::move(bytes), layout.header, layout.pixelOffset);
}

}  // namespace vistrel::codecs
