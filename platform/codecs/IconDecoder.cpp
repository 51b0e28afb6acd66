#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codecs/Decoders.h"
#include "platform/codecs/Dib.h"
#include "platform/codecs/LittleEndian.h"

// ICO files: a directory of images, of which we take the one nearest the standard 32 x 32 icon.
// The picture's size is that entry's directory size (0 meaning 256), so an icon is never taller
// than 256. The image itself is only looked at when rows are read: a BMP-based image (a bitmap
// of twice its height, colours then a 1-bit AND mask) or a PNG. It is drawn at the top left of
// the picture; whatever it does not cover, and every pixel that its mask or alpha hides, is
// white.
namespace vistrel::codecs {
namespace {

constexpr const char* kFormat = "ICO";
constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint16_t kIconType = 1;
constexpr int kStandardIconSize = 32;
constexpr std::uint32_t kSizeZeroMeans = 256;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct Entry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitCount = 0;
    std::span<const std::uint8_t> image;
};

// Nearest to 32 in height, then in width; then the deeper colour; then the first in the file.
bool nearerStandardSize(const Entry& a, const Entry& b) {
    const int ha = std::abs(static_cast<int>(a.height) - kStandardIconSize);
    const int hb = std::abs(static_cast<int>(b.height) - kStandardIconSize);
    if (ha != hb) {
        return ha < hb;
    }
    const int wa = std::abs(static_cast<int>(a.width) - kStandardIconSize);
    const int wb = std::abs(static_cast<int>(b.width) - kStandardIconSize);
    if (wa != wb) {
        return wa < wb;
    }
    return a.bitCount > b.bitCount;
}

// White, then the image's colours where its mask or alpha lets them through.
class IconDecoder final : public RowDecoder {
  public:
    explicit IconDecoder(const Entry& entry) : entry_(entry) {}

    std::uint32_t width() const override { return entry_.width; }
    std::uint32_t height() const override { return entry_.height; }

    void readRow(std::span<std::uint8_t> rgb) override {
        if (nextRow_ >= entry_.height) {
            throw DecodeError("ICO: read past the last row");
        }
        if (!prepared_) {
            prepare();
        }
        std::uint8_t* out = rgb.data();
        std::memset(out, 0xFF, std::size_t{entry_.width} * 3);
        if (nextRow_ < imageHeight_) {
            if (png_) {
                pngRow(out);
            } else {
                bitmapRow(out);
            }
        }
        ++nextRow_;
        // A PNG image taller than the picture is read to its end all the same, so that its
        // chunks after the image data are checked.
        if (nextRow_ == entry_.height && png_ && imageHeight_ > entry_.height) {
            png_->skipRows(imageHeight_ - entry_.height);
        }
    }

  private:
    // Sets prepared_ only once everything is in place, so that a failure raises again on the next
    // read instead of leaving a half-made state behind.
    void prepare() {
        const auto image = entry_.image;
        if (image.size() >= sizeof kPngSignature &&
            std::memcmp(image.data(), kPngSignature, sizeof kPngSignature) == 0) {
            png_ = openPng(image);
            imageWidth_ = png_->width();
            imageHeight_ = png_->height();
            scratch_.resize(std::size_t{imageWidth_} * 3);
            prepared_ = true;
            return;
        }
        header_ = dib::parseHeader(image, image.size(), kFormat);
        if (header_.compression != dib::Compression::none &&
            header_.compression != dib::Compression::bitfields) {
            throw DecodeError("ICO: compressed icon bitmaps are not supported");
        }
        imageWidth_ = header_.width;
        imageHeight_ = header_.height / 2;  // colours, then the AND mask, of equal height
        checkPictureSize(imageWidth_, imageHeight_, kFormat);
        const std::uint64_t colourBytes = header_.stride * imageHeight_;
        if (header_.naturalDataStart > image.size() ||
            image.size() - header_.naturalDataStart < colourBytes) {
            throw DecodeError("ICO: icon bitmap truncated");
        }
        colours_ = image.data() + header_.naturalDataStart;
        maskStride_ = (std::uint64_t{imageWidth_} + 31) / 32 * 4;
        maskStart_ = header_.naturalDataStart + colourBytes;
        // A 32-bit image carries alpha, unless every alpha byte is 0: then only the mask counts.
        if (header_.bitCount == 32 && header_.compression == dib::Compression::none) {
            for (std::uint64_t i = 3; i < colourBytes; i += 4) {
                if (colours_[i] != 0) {
                    useAlpha_ = true;
                    break;
                }
            }
        }
        scratch_.resize(std::size_t{std::min(entry_.width, imageWidth_)} * 3);
        prepared_ = true;
    }

    void pngRow(std::uint8_t* out) {
        png_->readRow(scratch_);
        std::memcpy(out, scratch_.data(), std::size_t{std::min(entry_.width, imageWidth_)} * 3);
    }

    void bitmapRow(std::uint8_t* out) {
        const std::uint64_t stored = header_.topDown ? nextRow_ : imageHeight_ - 1 - nextRow_;
        const std::uint8_t* src = colours_ + stored * header_.stride;
        const std::uint32_t pixels = std::min(entry_.width, imageWidth_);
        dib::convertRow(header_, src, pixels, scratch_.data());
        const auto image = entry_.image;
        const std::uint64_t maskAt = maskStart_ + stored * maskStride_;
        // A mask that the file does not hold (some 32-bit icons omit it) hides nothing.
        const std::uint8_t* mask =
            !useAlpha_ && maskAt + maskStride_ <= image.size() ? image.data() + maskAt : nullptr;
        for (std::uint32_t x = 0; x < pixels; ++x) {
            const std::uint8_t* c = &scratch_[std::size_t{x} * 3];
            std::uint8_t* o = out + std::size_t{x} * 3;
            if (useAlpha_) {
                const unsigned a = src[std::size_t{x} * 4 + 3];
                for (int k = 0; k < 3; ++k) {
                    o[k] = static_cast<std::uint8_t>((c[k] * a + 255 * (255 - a) + 127) / 255);
                }
            } else if (mask == nullptr || ((mask[x >> 3] >> (7 - (x & 7))) & 1) == 0) {
                std::memcpy(o, c, 3);
            }
        }
    }

    Entry entry_;
    std::uint32_t nextRow_ = 0;
    bool prepared_ = false;
    std::uint32_t imageWidth_ = 0;
    std::uint32_t imageHeight_ = 0;
    std::unique_ptr<RowDecoder> png_;
    dib::Header header_;
    const std::uint8_t* colours_ = nullptr;
    std::uint64_t maskStart_ = 0;
    std::uint64_t maskStride_ = 0;
    bool useAlpha_ = false;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace

std::unique_ptr<RowDecoder> openIcon(std::span<const std::uint8_t> file) {
    // Detection only looks at the type; an icon directory also has a zero reserved word, and
    // anything else is taken for a file that merely looks like one.
    if (file.size() < kDirectorySize || le16(file, 0) != 0 || le16(file, 2) != kIconType) {
        throw DecodeError("ICO: not an icon directory");
    }
    const std::size_t count = le16(file, 4);
    if (count == 0) {
        throw DecodeError("ICO: the icon directory is empty");
    }
    const std::size_t directoryEnd = kDirectorySize + count * kEntrySize;
    if (directoryEnd > file.size()) {
        throw DecodeError("ICO: the file ends inside the icon directory");
    }
    Entry best;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kDirectorySize + i * kEntrySize;
        Entry e;
        e.width = file[at] == 0 ? kSizeZeroMeans : file[at];
        e.height = file[at + 1] == 0 ? kSizeZeroMeans : file[at + 1];
        e.bitCount = le16(file, at + 6);
        const std::uint64_t size = le32(file, at + 8);
        const std::uint64_t offset = le32(file, at + 12);
        if (size == 0 || offset < directoryEnd || offset + size > file.size()) {
            throw DecodeError("ICO: directory entry " + std::to_string(i) +
                              " points outside the file");
        }
        e.image = file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
        if (i == 0 || nearerStandardSize(e, best)) {
            best = e;
        }
    }
    checkPictureSize(best.width, best.height, kFormat);
    return std::make_unique<IconDecoder>(best);
}

}  // namespace vistrel::codecs
