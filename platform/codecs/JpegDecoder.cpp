#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codecs/Decoders.h"

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

// libjpeg reports errors through a callback that must not return; it longjmps back to the
// setjmp of the member function that called into libjpeg, which turns the message into a
// DecodeError. Nothing with a destructor lives between a setjmp and libjpeg's calls.
namespace vistrel::codecs {
namespace {

// A progressive file can hold any number of tiny scans, each of which walks the whole picture.
constexpr int kMaxScans = 500;
// All of libjpeg's allocations. A progressive or multi-scan file keeps the whole picture's
// coefficients (2 bytes per sample): this admits 24 megapixels at 4:2:0 or 12 at 4:4:4, and
// bounds what each of up to kMaxScans scans has to walk.
constexpr long kMaxDecoderMemory = 96L * 1024 * 1024;
// The file is read in pieces of this size through one buffer.
constexpr std::size_t kReadChunkBytes = 64 * 1024;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 128];
    bool dataEnded = false;       // the file ended before the picture did
    JDIMENSION dataEndedRow = 0;  // output row being produced when it did
};

[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (cinfo->err->msg_code == JERR_NO_BACKING_STORE) {
        std::snprintf(errors->message, sizeof errors->message,
                      "decoding needs more than %ld MB of memory", kMaxDecoderMemory >> 20);
    } else {
        (*cinfo->err->format_message)(cinfo, errors->message);
    }
    std::longjmp(errors->jump, 1);
}

// Warnings (data ending early, damaged entropy data) are not errors: libjpeg goes on, and
// what it cannot decode comes out grey.
void onMessage(j_common_ptr cinfo, int level) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF && !errors->dataEnded &&
        cinfo->is_decompressor) {
        errors->dataEnded = true;
        errors->dataEndedRow = reinterpret_cast<j_decompress_ptr>(cinfo)->output_scanline;
    }
}

void onProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) {
        return;
    }
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > kMaxScans) {
        auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxScans);
        std::longjmp(errors->jump, 1);
    }
}

// Coverage feedback from a per-pixel loop tells a fuzzer nothing and costs it most of its time on
// wide pictures (kept out of line, where the attribute applies).
#if defined(__clang__)
#define VISTREL_PIXEL_LOOP __attribute__((noinline, no_sanitize("coverage")))
#else
#define VISTREL_PIXEL_LOOP
#endif

inline std::uint8_t multiply(unsigned a, unsigned b) {
    return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// Owns libjpeg's state, so that it is released also when the decoder's constructor throws.
struct Session {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    jpeg_progress_mgr progress{};
    bool created = false;

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        if (created) {
            jpeg_destroy_decompress(&cinfo);
        }
    }
};

class JpegDecoder final : public RowDecoder {
  public:
    // Over bytes in memory, which the decoder keeps.
    explicit JpegDecoder(std::unique_ptr<ByteSource> owned) : JpegDecoder(*owned) {
        owned_ = std::move(owned);
    }

    explicit JpegDecoder(const ByteSource& file) : reader_(file, kReadChunkBytes) {
        cinfo_.err = jpeg_std_error(&errors_.pub);
        errors_.pub.error_exit = onError;
        errors_.pub.emit_message = onMessage;
        progress_.progress_monitor = onProgress;
        if (setjmp(errors_.jump) != 0) {
            fail();
        }
        session_.created = true;
        jpeg_create_decompress(&cinfo_);
        cinfo_.mem->max_memory_to_use = kMaxDecoderMemory;
        cinfo_.progress = &progress_;
        cinfo_.client_data = this;
        source_.init_source = [](j_decompress_ptr) {};
        source_.fill_input_buffer = &JpegDecoder::fillInput;
        source_.skip_input_data = &JpegDecoder::skipInput;
        source_.resync_to_restart = jpeg_resync_to_restart;
        source_.term_source = [](j_decompress_ptr) {};
        cinfo_.src = &source_;
        jpeg_read_header(&cinfo_, TRUE);
        checkPictureSize(cinfo_.image_width, cinfo_.image_height, "JPEG");
        reader_.setLimit(maxBytesToRead(cinfo_.image_width, cinfo_.image_height));
        cmyk_ = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
        // Adobe's writers store CMYK inverted (0 = full ink) and say so with their marker.
        inverted_ = cinfo_.saw_Adobe_marker != 0;
        cinfo_.out_color_space = cmyk_ ? JCS_CMYK : JCS_RGB;
        jpeg_start_decompress(&cinfo_);
        // Past the end of a sequential Huffman file libjpeg decodes only zero coefficients, so
        // every later row is the same uniform grey: once well past the end (data still buffered,
        // the decoder's lead and upsampling context span a few rows of blocks), repeat the last
        // row instead of decoding a possibly huge declared picture from nothing.
        repeatAfterEnd_ = !jpeg_has_multiple_scans(&cinfo_) && !cinfo_.arith_code;
        uniformAfterRows_ = 6 * JDIMENSION(cinfo_.max_v_samp_factor) * DCTSIZE;
        if (cmyk_) {
            cmykRow_.resize(std::size_t{cinfo_.output_width} * 4);
        }
    }

    std::uint32_t width() const override { return cinfo_.output_width; }
    std::uint32_t height() const override { return cinfo_.output_height; }
    // Skipping still entropy-decodes every block but spares the inverse DCT of whole rows of
    // blocks; a progressive or multi-scan file would hold a second coefficient array.
    bool splittable() const override { return repeatAfterEnd_; }

    void readRow(std::span<std::uint8_t> rgb) override {
        if (repeating()) {
            std::copy(lastRow_.begin(), lastRow_.end(), rgb.begin());
            return;
        }
        if (cmyk_) {
            readScanlines(cmykRow_.data(), 1);
            cmykToRgb(rgb.data());
        } else {
            readScanlines(rgb.data(), 1);
        }
        if (errors_.dataEnded && repeatAfterEnd_) {
            lastRow_.assign(rgb.begin(), rgb.begin() + std::ptrdiff_t{cinfo_.output_width} * 3);
            lastRowEnd_ = cinfo_.output_scanline;
        }
    }

    // jpeg_skip_scanlines still entropy-decodes every block but spares the colour conversion
    // of the rows skipped: about a fifth of the time at the usual 3:1 to 4:1 ratios.
    void skipRows(std::uint32_t count) override {
        if (errors_.dataEnded && repeatAfterEnd_) {
            // Row by row, so that the row to repeat is kept.
            scratch_.resize(std::size_t{cinfo_.output_width} * 3);
            for (; count > 0 && !repeating(); --count) {
                readRow(scratch_);
            }
            return;
        }
        // Told to skip to the bottom, libjpeg stops at once without reading the rest of the data;
        // the last row is decoded instead, so that the whole file is read as a reader's would be.
        if (count > 0 && count >= cinfo_.output_height - cinfo_.output_scanline) {
            skipScanlines(count - 1);
            scratch_.resize(std::size_t{cinfo_.output_width} * 3);
            readRow(scratch_);
            return;
        }
        skipScanlines(count);
    }

  private:
    [[noreturn]] void fail() const { throw DecodeError(std::string("JPEG: ") + errors_.message); }

    // Called from libjpeg: failures leave by the error jump. At the end of the file libjpeg is
    // warned and given an end-of-image marker, so that a file cut short decodes to its end.
    static boolean fillInput(j_decompress_ptr cinfo) {
        auto* self = static_cast<JpegDecoder*>(cinfo->client_data);
        const auto chunk = self->reader_.next();
        if (!chunk && self->reader_.overLimit()) {
            std::snprintf(self->errors_.message, sizeof self->errors_.message,
                          "more than %llu bytes read, more than the picture can need",
                          static_cast<unsigned long long>(self->reader_.limit()));
            std::longjmp(self->errors_.jump, 1);
        }
        if (!chunk) {
            std::snprintf(self->errors_.message, sizeof self->errors_.message,
                          "reading the file failed: %s", std::strerror(errno));
            std::longjmp(self->errors_.jump, 1);
        }
        if (chunk->empty()) {
            static const JOCTET endOfImage[] = {0xFF, JPEG_EOI};
            WARNMS(cinfo, JWRN_JPEG_EOF);
            cinfo->src->next_input_byte = endOfImage;
            cinfo->src->bytes_in_buffer = sizeof endOfImage;
        } else {
            cinfo->src->next_input_byte = chunk->data();
            cinfo->src->bytes_in_buffer = chunk->size();
        }
        return TRUE;
    }

    static void skipInput(j_decompress_ptr cinfo, long count) {
        if (count <= 0) {
            return;
        }
        jpeg_source_mgr& source = *cinfo->src;
        const auto wanted = static_cast<std::size_t>(count);
        if (wanted <= source.bytes_in_buffer) {
            source.next_input_byte += wanted;
            source.bytes_in_buffer -= wanted;
            return;
        }
        static_cast<JpegDecoder*>(cinfo->client_data)
            ->reader_.skip(wanted - source.bytes_in_buffer);
        source.bytes_in_buffer = 0;
    }

    bool repeating() const {
        return repeatAfterEnd_ && errors_.dataEnded &&
               lastRowEnd_ > errors_.dataEndedRow + uniformAfterRows_;
    }

    void skipScanlines(JDIMENSION count) {
        if (setjmp(errors_.jump) != 0) {
            fail();
        }
        jpeg_skip_scanlines(&cinfo_, count);
    }

    // Decodes count rows into row, each overwriting the last.
    void readScanlines(JSAMPROW row, std::uint32_t count) {
        if (setjmp(errors_.jump) != 0) {
            fail();
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            jpeg_read_scanlines(&cinfo_, &row, 1);
        }
    }

    VISTREL_PIXEL_LOOP void cmykToRgb(std::uint8_t* rgb) const {
        const std::uint8_t* in = cmykRow_.data();
        for (std::uint32_t x = 0; x < cinfo_.output_width; ++x, in += 4, rgb += 3) {
            const unsigned k = inverted_ ? in[3] : 255u - in[3];
            for (int c = 0; c < 3; ++c) {
                rgb[c] = multiply(inverted_ ? in[c] : 255u - in[c], k);
            }
        }
    }

    std::unique_ptr<ByteSource> owned_;  // the bytes, when opened over memory
    ChunkReader reader_;
    jpeg_source_mgr source_{};
    Session session_;
    jpeg_decompress_struct& cinfo_ = session_.cinfo;
    ErrorManager& errors_ = session_.errors;
    jpeg_progress_mgr& progress_ = session_.progress;
    bool cmyk_ = false;
    bool inverted_ = false;
    std::vector<std::uint8_t> cmykRow_;
    std::vector<std::uint8_t> scratch_;
    bool repeatAfterEnd_ = false;
    JDIMENSION uniformAfterRows_ = 0;
    std::vector<std::uint8_t> lastRow_;
    JDIMENSION lastRowEnd_ = 0;  // output_scanline just after lastRow_ was decoded
};

}  // namespace

std::unique_ptr<RowDecoder> openJpeg(std::span<const std::uint8_t> file) {
    return std::make_unique<JpegDecoder>(std::make_unique<MemoryBytes>(file));
}

std::unique_ptr<RowDecoder> openJpeg(const ByteSource& file) {
    return std::make_unique<JpegDecoder>(file);
}

}  // namespace vistrel::codecs
