// PNG through libpng. libpng reports errors by longjmp; every call into it goes through
// guarded(), which turns that longjmp into a DecodeError, so setjmp never leaves this file.
//
// Choices: gAMA, cHRM, iCCP and sRGB are not applied (the stored samples are used as they are);
// 16-bit samples are scaled to 8 bits with rounding; benign chunk errors stay warnings (ignored),
// while a CRC error in any chunk and a file cut short raise.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/codecs/Decoders.h"

namespace vistrel::codecs {
namespace {

// libpng refuses wider or taller images by default; the only size rule here is kMaxPixels.
constexpr png_uint_32 kMaxPngDimension = PNG_UINT_31_MAX;
// The file is read in pieces of this size through one buffer.
constexpr std::size_t kReadChunkBytes = 64 * 1024;

// Flattens one pixel channel with alpha a onto white, rounded to nearest.
inline std::uint8_t onWhite(unsigned c, unsigned a) {
    return static_cast<std::uint8_t>((c * a + 255U * (255U - a) + 127U) / 255U);
}

// The zlib stream's Adler-32 need not be computed: every byte of it is already covered by its
// chunks' CRC-32s, which are checked, and summing the inflated rows costs about a twentieth of the
// decoding time. A libpng built without the option (Debian 13's) checks the sum too: a twentieth
// slower, and only a stream spoilt before its chunks were summed fails it.
void skipAdler32([[maybe_unused]] png_structp png) {
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
}

void flattenRgba(const std::uint8_t* rgba, std::uint8_t* rgb, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
        const unsigned a = rgba[3];
        if (a == 255) {
            rgb[0] = rgba[0];
            rgb[1] = rgba[1];
            rgb[2] = rgba[2];
        } else {
            rgb[0] = onWhite(rgba[0], a);
            rgb[1] = onWhite(rgba[1], a);
            rgb[2] = onWhite(rgba[2], a);
        }
    }
}

// Owns libpng's read and info structures.
struct PngHandles {
    PngHandles(void* owner, png_error_ptr onError, png_error_ptr onWarning)
        : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, owner, onError, onWarning)) {
        if (png != nullptr) {
            info = png_create_info_struct(png);
        }
        if (info == nullptr) {
            png_destroy_read_struct(&png, nullptr, nullptr);
            throw DecodeError("PNG: cannot create the decoder");
        }
    }
    ~PngHandles() { png_destroy_read_struct(&png, &info, nullptr); }
    PngHandles(const PngHandles&) = delete;
    PngHandles& operator=(const PngHandles&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

class PngDecoder final : public RowDecoder {
  public:
    // Over bytes in memory, which the decoder keeps.
    explicit PngDecoder(std::unique_ptr<ByteSource> owned) : PngDecoder(*owned) {
        owned_ = std::move(owned);
    }

    explicit PngDecoder(const ByteSource& file)
        : reader_(file, kReadChunkBytes),
          handles_(this, &PngDecoder::onError, &PngDecoder::onWarning),
          png_(handles_.png),
          info_(handles_.info) {
        guarded([this] {
            png_set_read_fn(png_, this, &PngDecoder::readBytes);
            png_set_crc_action(png_, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
            skipAdler32(png_);
            png_set_user_limits(png_, kMaxPngDimension, kMaxPngDimension);
            png_read_info(png_, info_);
        });
        width_ = png_get_image_width(png_, info_);
        height_ = png_get_image_height(png_, info_);
        checkPictureSize(width_, height_, "PNG");
        reader_.setLimit(maxBytesToRead(width_, height_));
        interlaced_ = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
        guarded([this] {
            png_set_expand(png_);  // palette to RGB, small grey to 8 bits, tRNS to alpha
            png_set_scale_16(png_);
            png_set_gray_to_rgb(png_);
            passes_ = png_set_interlace_handling(png_);
            png_read_update_info(png_, info_);
        });
        channels_ = png_get_channels(png_, info_);
        if (channels_ != 3 && channels_ != 4) {
            throw DecodeError("PNG: unexpected channel count after conversion");
        }
        if (channels_ == 4) {
            rowBuffer_.resize(static_cast<std::size_t>(width_) * 4);
        }
    }

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }

    void readRow(std::span<std::uint8_t> rgb) override {
        const std::uint8_t* decoded = nextRow(rgb.data());
        if (channels_ == 4) {
            flattenRgba(decoded, rgb.data(), width_);
        } else if (decoded != rgb.data()) {
            std::memcpy(rgb.data(), decoded, static_cast<std::size_t>(width_) * 3);
        }
    }

    // The rows must still be inflated and unfiltered (each depends on the one before), but
    // nothing is copied out of libpng's own row buffer.
    void skipRows(std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i) {
            nextRow(nullptr);
        }
    }

  private:
    // Returns the next decoded row (3 or 4 channels). A 3-channel row of a non-interlaced file
    // is decoded straight into target; otherwise the row lives in a buffer of ours. A null
    // target skips the row: nothing is returned (except from an interlaced file's frame).
    const std::uint8_t* nextRow(std::uint8_t* target) {
        if (row_ >= height_) {
            throw DecodeError("PNG: read past the last row");
        }
        const std::uint32_t y = row_++;
        if (interlaced_) {
            if (frame_.empty()) {
                readFrame();
            }
            return frame_.data() + static_cast<std::size_t>(y) * rowBytes();
        }
        std::uint8_t* out = channels_ == 4 && target != nullptr ? rowBuffer_.data() : target;
        guarded([this, out] {
            png_read_row(png_, out, nullptr);
        });
        if (row_ == height_) {
            finish();
        }
        return out;
    }

    // Adam7 spreads every row over seven passes, so an interlaced file is decoded whole.
    void readFrame() {
        frame_.resize(rowBytes() * height_);
        guarded([this] {
            for (int pass = 0; pass < passes_; ++pass) {
                for (std::uint32_t y = 0; y < height_; ++y) {
                    png_read_row(png_, frame_.data() + static_cast<std::size_t>(y) * rowBytes(),
                                 nullptr);
                }
            }
        });
        finish();
    }

    // Reads the chunks after the image data up to IEND, so that their CRCs are checked too.
    void finish() {
        guarded([this] {
            png_read_end(png_, nullptr);
        });
    }

    std::size_t rowBytes() const { return static_cast<std::size_t>(width_) * channels_; }

    template <typename Call>
    void guarded(Call&& call) {
        if (setjmp(png_jmpbuf(png_)) != 0) {
            throw DecodeError(std::string("PNG: ") + message_);
        }
        call();
    }

    // Called from libpng: no C++ object with a destructor may live in these frames.
    static void onError(png_structp png, png_const_charp message) {
        auto* self = static_cast<PngDecoder*>(png_get_error_ptr(png));
        std::snprintf(self->message_, sizeof self->message_, "%s", message);
        png_longjmp(png, 1);
    }

    static void onWarning(png_structp, png_const_charp) {}

    static void readBytes(png_structp png, png_bytep out, png_size_t count) {
        auto* self = static_cast<PngDecoder*>(png_get_io_ptr(png));
        while (count > 0) {
            if (self->buffered_.empty()) {
                const auto chunk = self->reader_.next();
                if (!chunk && self->reader_.overLimit()) {
                    png_error(png, "more bytes read than the picture can need");
                }
                if (!chunk) {
                    png_error(png, "reading the file failed");
                }
                if (chunk->empty()) {
                    png_error(png, "file is cut short");
                }
                self->buffered_ = *chunk;
            }
            const std::size_t n = std::min(count, self->buffered_.size());
            std::memcpy(out, self->buffered_.data(), n);
            self->buffered_ = self->buffered_.subspan(n);
            out += n;
            count -= n;
        }
    }

    std::unique_ptr<ByteSource> owned_;  // the bytes, when opened over memory
    ChunkReader reader_;
    std::span<const std::uint8_t> buffered_;  // read from the file, not yet given to libpng
    PngHandles handles_;
    png_structp png_;
    png_infop info_;
    char message_[256] = "unknown error";
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t row_ = 0;
    int channels_ = 0;
    int passes_ = 1;
    bool interlaced_ = false;
    std::vector<std::uint8_t> rowBuffer_;  // one RGBA row before flattening
    std::vector<std::uint8_t> frame_;      // the whole picture, interlaced files only
};

}  // namespace

std::unique_ptr<RowDecoder> openPng(std::span<const std::uint8_t> file) {
    return std::make_unique<PngDecoder>(std::make_unique<MemoryBytes>(file));
}

std::unique_ptr<RowDecoder> openPng(const ByteSource& file) {
    return std::make_unique<PngDecoder>(file);
}

}  // namespace vistrel::codecs
