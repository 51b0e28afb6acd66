// GIF through giflib, first frame only. The picture is the logical screen; the frame is drawn at
// its offset and clipped to the screen; everything the frame does not paint, its transparent
// pixels and colour indexes beyond its colour map stay white. A frame with no colour map at all
// (neither local nor global) therefore comes out white: every index lies beyond an empty map.
//
// A non-interlaced frame is decoded line by line as rows are asked for; an interlaced one is
// decoded whole on first use, keeping only the indexes of its visible part.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codecs/Decoders.h"

namespace vistrel::codecs {
namespace {

constexpr std::uint8_t kWhite = 255;

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The file is read in pieces of this size through one buffer.
constexpr std::size_t kReadChunkBytes = 64 * 1024;

// giflib asks for a few bytes at a time: they come out of the chunk last read.
struct Input {
    explicit Input(const ByteSource& file) : reader(file, kReadChunkBytes) {}
    ChunkReader reader;
    std::span<const std::uint8_t> buffered;  // read from the file, not yet given to giflib
};

// Fewer bytes than asked for (which giflib reports as a failed read) at the end of the file, when
// it cannot be read, or past the reader's limit.
int readInput(GifFileType* gif, GifByteType* out, int count) {
    auto* input = static_cast<Input*>(gif->UserData);
    int done = 0;
    while (done < count) {
        if (input->buffered.empty()) {
            const auto chunk = input->reader.next();
            if (!chunk || chunk->empty()) {
                break;
            }
            input->buffered = *chunk;
        }
        const auto n = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(count - done), input->buffered.size()));
        std::memcpy(out + done, input->buffered.data(), static_cast<std::size_t>(n));
        input->buffered = input->buffered.subspan(static_cast<std::size_t>(n));
        done += n;
    }
    return done;
}

struct Rgb {
    std::uint8_t r = kWhite, g = kWhite, b = kWhite;
};

class GifDecoder final : public RowDecoder {
  public:
    // Over bytes in memory, which the decoder keeps.
    explicit GifDecoder(std::unique_ptr<ByteSource> owned) : GifDecoder(*owned) {
        owned_ = std::move(owned);
    }

    explicit GifDecoder(const ByteSource& file) : input_(file) {
        int error = 0;
        gif_.reset(DGifOpen(&input_, &readInput, &error));
        if (!gif_) {
            throw DecodeError(std::string("GIF: ") + errorText(error));
        }
        width_ = static_cast<std::uint32_t>(gif_->SWidth);
        height_ = static_cast<std::uint32_t>(gif_->SHeight);
        checkPictureSize(width_, height_, "GIF");
        int transparent = readUpToFirstFrame();
        buildPalette(transparent);
        placeFrame();
        input_.reader.setLimit(maxBytesToRead(frameWidth_, frameHeight_));
    }

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }

    void readRow(std::span<std::uint8_t> rgb) override {
        const std::uint8_t* indexes = nextRow();
        std::uint8_t* out = rgb.data();
        if (indexes == nullptr || visibleLeft_ != 0 || visibleRight_ != width_) {
            std::memset(out, kWhite, static_cast<std::size_t>(width_) * 3);
        }
        if (indexes == nullptr) {
            return;
        }
        out += static_cast<std::size_t>(visibleLeft_) * 3;
        for (std::uint32_t x = visibleLeft_; x < visibleRight_; ++x, ++indexes, out += 3) {
            const Rgb& c = palette_[*indexes];
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        }
    }

    void skipRows(std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i) {
            nextRow();
        }
    }

  private:
    // Skips extensions up to the first image descriptor; returns the transparent index given by
    // the last graphic control extension before it, or -1.
    int readUpToFirstFrame() {
        int transparent = NO_TRANSPARENT_COLOR;
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            check(DGifGetRecordType(gif_.get(), &type));
            if (type == IMAGE_DESC_RECORD_TYPE) {
                check(DGifGetImageDesc(gif_.get()));
                return transparent;
            }
            if (type == TERMINATE_RECORD_TYPE) {
                throw DecodeError("GIF: file holds no image");
            }
            if (type != EXTENSION_RECORD_TYPE) {
                throw DecodeError("GIF: unexpected record");
            }
            int code = 0;
            GifByteType* block = nullptr;
            check(DGifGetExtension(gif_.get(), &code, &block));
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                    transparent = control.TransparentColor;
                }
            }
            while (block != nullptr) {
                check(DGifGetExtensionNext(gif_.get(), &block));
            }
        }
    }

    void buildPalette(int transparent) {
        const ColorMapObject* map =
            gif_->Image.ColorMap != nullptr ? gif_->Image.ColorMap : gif_->SColorMap;
        if (map != nullptr) {
            const int count = std::clamp(map->ColorCount, 0, 256);
            for (int i = 0; i < count; ++i) {
                palette_[static_cast<std::size_t>(i)] = {map->Colors[i].Red, map->Colors[i].Green,
                                                         map->Colors[i].Blue};
            }
        }
        if (transparent >= 0 && transparent < 256) {
            palette_[static_cast<std::size_t>(transparent)] = Rgb{};
        }
    }

    void placeFrame() {
        const GifImageDesc& frame = gif_->Image;
        if (frame.Left < 0 || frame.Top < 0 || frame.Width < 0 || frame.Height < 0) {
            throw DecodeError("GIF: invalid frame position");
        }
        frameWidth_ = static_cast<std::uint32_t>(frame.Width);
        frameHeight_ = static_cast<std::uint32_t>(frame.Height);
        if (static_cast<std::uint64_t>(frameWidth_) * frameHeight_ > kMaxPixels) {
            throw DecodeError("GIF: frame of " + std::to_string(frameWidth_) + " x " +
                              std::to_string(frameHeight_) + " pixels exceeds the limit of " +
                              std::to_string(kMaxPixels) + " pixels");
        }
        interlaced_ = frame.Interlace;
        frameLeft_ = static_cast<std::uint32_t>(frame.Left);
        frameTop_ = static_cast<std::uint32_t>(frame.Top);
        visibleLeft_ = std::min(frameLeft_, width_);
        visibleRight_ = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{frameLeft_} + frameWidth_, width_));
        visibleTop_ = std::min(frameTop_, height_);
        visibleBottom_ = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{frameTop_} + frameHeight_, height_));
        if (visibleLeft_ >= visibleRight_ || visibleTop_ >= visibleBottom_) {
            visibleBottom_ = visibleTop_;  // nothing of the frame shows
        }
        line_.resize(frameWidth_);
    }

    // Returns the palette indexes of the next screen row's visible part, or nullptr when the
    // frame does not reach that row.
    const std::uint8_t* nextRow() {
        if (row_ >= height_) {
            throw DecodeError("GIF: read past the last row");
        }
        const std::uint32_t y = row_++;
        if (y < visibleTop_ || y >= visibleBottom_) {
            return nullptr;
        }
        if (interlaced_) {
            if (visible_.empty()) {
                readInterlacedFrame();
            }
            return visible_.data() + static_cast<std::size_t>(y - visibleTop_) * visibleWidth();
        }
        // Rows arrive in order and the frame starts at visibleTop_, so this is frame line y - top.
        readLine();
        return line_.data() + (visibleLeft_ - frameLeft_);
    }

    void readInterlacedFrame() {
        visible_.resize(visibleWidth() * (visibleBottom_ - visibleTop_));
        constexpr std::array<std::uint32_t, 4> kStart{0, 4, 2, 1};
        constexpr std::array<std::uint32_t, 4> kStep{8, 8, 4, 2};
        for (std::size_t pass = 0; pass < kStart.size(); ++pass) {
            for (std::uint32_t line = kStart[pass]; line < frameHeight_; line += kStep[pass]) {
                readLine();
                const std::uint64_t y = std::uint64_t{frameTop_} + line;
                if (y < visibleBottom_) {
                    std::memcpy(visible_.data() + (y - visibleTop_) * visibleWidth(),
                                line_.data() + (visibleLeft_ - frameLeft_), visibleWidth());
                }
            }
        }
    }

    void readLine() { check(DGifGetLine(gif_.get(), line_.data(), static_cast<int>(frameWidth_))); }

    std::size_t visibleWidth() const { return visibleRight_ - visibleLeft_; }

    void check(int result) const {
        if (result == GIF_ERROR && input_.reader.overLimit()) {
            throw DecodeError("GIF: more bytes read than the picture can need");
        }
        if (result == GIF_ERROR) {
            throw DecodeError(std::string("GIF: ") + errorText(gif_->Error));
        }
    }

    static const char* errorText(int code) {
        const char* text = GifErrorString(code);
        return text != nullptr ? text : "unknown error";
    }

    std::unique_ptr<ByteSource> owned_;  // the bytes, when opened over memory
    Input input_;
    std::unique_ptr<GifFileType, GifCloser> gif_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t row_ = 0;
    std::uint32_t frameLeft_ = 0;
    std::uint32_t frameTop_ = 0;
    std::uint32_t frameWidth_ = 0;
    std::uint32_t frameHeight_ = 0;
    std::uint32_t visibleLeft_ = 0;  // visible part of the frame, in screen coordinates
    std::uint32_t visibleRight_ = 0;
    std::uint32_t visibleTop_ = 0;
    std::uint32_t visibleBottom_ = 0;
    bool interlaced_ = false;
    std::array<Rgb, 256> palette_{};  // white beyond the colour map and for the transparent index
    std::vector<GifPixelType> line_;  // one line of the frame
    std::vector<std::uint8_t> visible_;  // interlaced frames: indexes of the visible part
};

}  // namespace

std::unique_ptr<RowDecoder> openGif(std::span<const std::uint8_t> file) {
    return std::make_unique<GifDecoder>(std::make_unique<MemoryBytes>(file));
}

std::unique_ptr<RowDecoder> openGif(const ByteSource& file) {
    return std::make_unique<GifDecoder>(file);
}

}  // namespace vistrel::codecs
