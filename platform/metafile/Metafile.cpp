#include "platform/metafile/Metafile.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "platform/metafile/ByteReader.h"
#include "platform/metafile/Canvas.h"
#include "platform/metafile/Emf.h"
#include "platform/metafile/Limits.h"
#include "platform/metafile/Wmf.h"

namespace vistrel::metafile {

namespace {

// Measures the picture when opened and plays its records into a bitmap when rows are asked for:
// the whole picture when it fits in bandBytes, otherwise a band of rows starting at the first row
// asked for, played again for every band, so that rows skipped between bands are never drawn.
// Owned and used by one thread at a time, like every RowDecoder.
class MetafileDecoder final : public codecs::RowDecoder {
  public:
    MetafileDecoder(std::span<const std::uint8_t> file, std::variant<WmfLayout, EmfLayout> layout,
                    std::size_t bandBytes)
        : file_(file), layout_(layout) {
        const std::size_t rowBytes = std::size_t{width()} * kBitmapPixelBytes;
        bandRows_ =
            static_cast<std::uint32_t>(std::clamp<std::size_t>(bandBytes / rowBytes, 1, height()));
    }

    std::uint32_t width() const override {
        return std::visit(
            [](const auto& l) {
                return l.width;
            },
            layout_);
    }
    std::uint32_t height() const override {
        return std::visit(
            [](const auto& l) {
                return l.height;
            },
            layout_);
    }

    void readRow(std::span<std::uint8_t> rgb) override {
        if (failure_) {
            throw codecs::DecodeError(*failure_);
        }
        if (nextRow_ >= height()) {
            throw codecs::DecodeError("metafile: no rows left");
        }
        render(nextRow_);
        canvas_->copyRow(nextRow_++, rgb);
    }

    void skipRows(std::uint32_t count) override {
        if (failure_) {
            throw codecs::DecodeError(*failure_);
        }
        nextRow_ = count > height() - nextRow_ ? height() : nextRow_ + count;
    }

  private:
    // Makes the canvas hold row y. A failed playback fails every later call too, rather than
    // handing out a half-drawn picture.
    void render(std::uint32_t y) {
        if (canvas_ && y >= bandTop_ && y < bandEnd_) {
            return;
        }
        canvas_.reset();  // the band done with goes before the next one is made
        try {
            if (whole_ || bandRows_ == height()) {
                playWhole();
                return;
            }
            try {
                bandTop_ = y;
                bandEnd_ = y + std::min(bandRows_, height() - y);
                const std::uint32_t above = std::min(y, kBandMargin);
                const std::uint32_t below = std::min(height() - bandEnd_, kBandMargin);
                play({y - above, bandEnd_ - y + above + below});
            } catch (const WholePictureNeeded&) {
                canvas_.reset();
                whole_ = true;
                playWhole();
            }
        } catch (const codecs::DecodeError& e) {
            canvas_.reset();
            failure_ = e.what();
            throw;
        }
    }

    void playWhole() {
        bandTop_ = 0;
        bandEnd_ = height();
        play({0, height()});
    }

    void play(CanvasRows rows) {
        canvas_.emplace(width(), height(), rows);
        if (const auto* wmf = std::get_if<WmfLayout>(&layout_)) {
            playWmf(file_, *wmf, *canvas_);
        } else {
            playEmf(file_, std::get<EmfLayout>(layout_), *canvas_);
        }
    }

    std::span<const std::uint8_t> file_;
    std::variant<WmfLayout, EmfLayout> layout_;
    std::uint32_t bandRows_ = 0;
    std::uint32_t bandTop_ = 0;  // the rows of the canvas handed out, without its margins
    std::uint32_t bandEnd_ = 0;
    bool whole_ = false;  // a record cannot be drawn in bands
    std::optional<Canvas> canvas_;
    std::optional<std::string> failure_;
    std::uint32_t nextRow_ = 0;
};

}  // namespace

std::unique_ptr<codecs::RowDecoder> openMetafile(std::span<const std::uint8_t> file,
                                                 std::size_t bandBytes) {
    const ByteReader head(file, "metafile header");
    if (head.has(0, 4) && head.u32(0) == kPlaceableKey) {
        return std::make_unique<MetafileDecoder>(file, readWmfLayout(file), bandBytes);
    }
    if (head.has(0, 44) && head.u32(0) == 1 && head.u32(40) == kEmfSignature) {
        return std::make_unique<MetafileDecoder>(file, readEmfLayout(file), bandBytes);
    }
    throw codecs::DecodeError("metafile: neither a placeable WMF nor an EMF");
}

}  // namespace vistrel::metafile
