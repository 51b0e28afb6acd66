#include "platform/metafile/Metafile.h"

#include <optional>
#include <string>
#include <variant>

#include "platform/metafile/ByteReader.h"
#include "platform/metafile/Canvas.h"
#include "platform/metafile/Emf.h"
#include "platform/metafile/Wmf.h"

namespace vistrel::metafile {

namespace {

// Measures the picture when opened and plays its records into a bitmap on the first row asked
// for. Owned and used by one thread at a time, like every RowDecoder.
class MetafileDecoder final : public codecs::RowDecoder {
  public:
    MetafileDecoder(std::span<const std::uint8_t> file, std::variant<WmfLayout, EmfLayout> layout)
        : file_(file), layout_(layout) {}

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
        render();
        if (nextRow_ >= height()) {
            throw codecs::DecodeError("metafile: no rows left");
        }
        canvas_->copyRow(nextRow_++, rgb);
    }

    void skipRows(std::uint32_t count) override {
        render();
        nextRow_ = count > height() - nextRow_ ? height() : nextRow_ + count;
    }

  private:
    // A failed playback fails every later call too, rather than handing out a half-drawn
    // picture.
    void render() {
        if (failure_) {
            throw codecs::DecodeError(*failure_);
        }
        if (canvas_) {
            return;
        }
        try {
            canvas_.emplace(width(), height());
            if (const auto* wmf = std::get_if<WmfLayout>(&layout_)) {
                playWmf(file_, *wmf, *canvas_);
            } else {
                playEmf(file_, std::get<EmfLayout>(layout_), *canvas_);
            }
        } catch (const codecs::DecodeError& e) {
            canvas_.reset();
            failure_ = e.what();
            throw;
        }
    }

    std::span<const std::uint8_t> file_;
    std::variant<WmfLayout, EmfLayout> layout_;
    std::optional<Canvas> canvas_;
    std::optional<std::string> failure_;
    std::uint32_t nextRow_ = 0;
};

}  // namespace

std::unique_ptr<codecs::RowDecoder> openMetafile(std::span<const std::uint8_t> file) {
    const ByteReader head(file, "metafile header");
    if (head.has(0, 4) && head.u32(0) == kPlaceableKey) {
        return std::make_unique<MetafileDecoder>(file, readWmfLayout(file));
    }
    if (head.has(0, 44) && head.u32(0) == 1 && head.u32(40) == kEmfSignature) {
        return std::make_unique<MetafileDecoder>(file, readEmfLayout(file));
    }
    throw codecs::DecodeError("metafile: neither a placeable WMF nor an EMF");
}

}  // namespace vistrel::metafile
