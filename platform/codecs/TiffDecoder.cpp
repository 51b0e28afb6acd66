// TIFF through libtiff, first directory only, over the bytes of the file. Pixels go
// through libtiff's RGBA reader (premultiplied alpha) and are flattened onto white. Rows come in
// the order stored: the reader is asked for the file's own orientation, so the Orientation tag is
// not applied. The reader works one strip (or one row of tiles) at a time, and strips that no
// read row falls into are never decoded. Contiguous 8-bit RGB or grey strips skip the RGBA
// detour: uncompressed, each row read is copied straight from the file at the place the strip
// offsets give, so that skipped rows cost nothing; compressed, libtiff decodes row by row.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/codecs/Decoders.h"

namespace vistrel::codecs {
namespace {

// Largest single allocation libtiff may make for one file: a strip of 4 bytes per pixel of the
// largest picture accepted.
constexpr tmsize_t kMaxTiffAllocation = static_cast<tmsize_t>(kMaxPixels * 4);

struct ClientFile {
    explicit ClientFile(const ByteSource& source) : source(source) {}
    const ByteSource& source;
    toff_t offset = 0;
    std::uint64_t read = 0;                // bytes libtiff has read, never over limit
    std::uint64_t limit = kMaxOtherBytes;  // see maxBytesToRead; this until the size is known
    bool refused = false;                  // a read was refused for passing the limit
    char error[512] = "";                  // libtiff's first error message for this file
};

tmsize_t readProc(thandle_t handle, void* out, tmsize_t size) {
    auto* file = static_cast<ClientFile*>(handle);
    if (size <= 0) {
        return 0;
    }
    // libtiff may ask for a whole tag's data at once, however large: a read that would pass the
    // limit fails before it is made.
    if (static_cast<std::uint64_t>(size) > file->limit - file->read) {
        file->refused = true;
        return -1;
    }
    const auto got = file->source.readAt(
        file->offset, {static_cast<std::uint8_t*>(out), static_cast<std::size_t>(size)});
    if (!got) {
        return -1;
    }
    file->offset += *got;
    file->read += *got;
    return static_cast<tmsize_t>(*got);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<ClientFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->offset;
    } else if (whence == SEEK_END) {
        base = file->source.size();
    }
    // Positions beyond the end are allowed; reads there return nothing.
    file->offset = base + offset;
    return file->offset;
}

int closeProc(thandle_t) {
    return 0;
}

toff_t sizeProc(thandle_t handle) {
    return static_cast<ClientFile*>(handle)->source.size();
}

// libtiff decodes straight from the file's bytes in memory where they are in place (read into
// buffers of its own, it judges some layouts, such as uncompressed tiles, by stricter rules); a
// file that would have to be copied whole is read through readProc instead.
int mapProc(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<ClientFile*>(handle);
    if (!file->source.inPlace()) {
        return 0;
    }
    *base = const_cast<std::uint8_t*>(file->source.bytes().data());
    *size = file->source.size();
    return 1;
}

void unmapProc(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* file = static_cast<ClientFile*>(user);
    if (file->error[0] == '\0') {
        std::size_t used = 0;
        if (module != nullptr) {
            const int n = std::snprintf(file->error, sizeof file->error, "%s: ", module);
            used = n > 0 ? std::min(static_cast<std::size_t>(n), sizeof file->error - 1) : 0;
        }
        std::vsnprintf(file->error + used, sizeof file->error - used, format, args);
    }
    return 1;  // handled: libtiff's process-wide handler is not called
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// A few messages come before a file handle exists and go to libtiff's process-wide handlers,
// which would print them; they are silenced once for the process.
void silenceGlobalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    });
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// libtiff's RGBA reader state; ended before the file is closed (declared after it).
struct RgbaReader {
    RgbaReader() = default;
    ~RgbaReader() {
        if (started) {
            TIFFRGBAImageEnd(&image);
        }
    }
    RgbaReader(const RgbaReader&) = delete;
    RgbaReader& operator=(const RgbaReader&) = delete;

    TIFFRGBAImage image{};
    bool started = false;
};

inline std::uint8_t onWhite(std::uint32_t premultiplied, std::uint32_t alpha) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(premultiplied + 255 - alpha, 255));
}

class TiffDecoder final : public RowDecoder {
  public:
    // Over bytes in memory, which the decoder keeps.
    explicit TiffDecoder(std::unique_ptr<ByteSource> owned) : TiffDecoder(*owned) {
        owned_ = std::move(owned);
    }

    explicit TiffDecoder(const ByteSource& source) : file_(source) {
        silenceGlobalHandlers();
        std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
        if (!options) {
            throw DecodeError("TIFF: cannot create the decoder");
        }
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &onError, &file_);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &onWarning, &file_);
        tif_.reset(TIFFClientOpenExt("memory", "r", &file_, &readProc, &writeProc, &seekProc,
                                     &closeProc, &sizeProc, &mapProc, &unmapProc, options.get()));
        if (!tif_) {
            fail("cannot read the header");
        }
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (TIFFGetField(tif_.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
            TIFFGetField(tif_.get(), TIFFTAG_IMAGELENGTH, &height) != 1) {
            fail("image size missing");
        }
        checkPictureSize(width, height, "TIFF");
        width_ = width;
        height_ = height;
        file_.limit = std::max(file_.read, maxBytesToRead(width, height));
        if (!chooseDirectRows()) {
            beginRgba();
        }
    }

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }

    void readRow(std::span<std::uint8_t> rgb) override {
        if (row_ >= height_) {
            throw DecodeError("TIFF: read past the last row");
        }
        const std::uint32_t y = row_++;
        if (directSamples_ != 0) {
            readDirectRow(y, rgb.data());
        } else {
            readRgbaRow(y, rgb.data());
        }
    }

    void skipRows(std::uint32_t count) override {
        if (count > height_ - row_) {
            throw DecodeError("TIFF: read past the last row");
        }
        row_ += count;  // nothing is decoded until a row is read
    }

  private:
    // Contiguous 8-bit RGB or grey strips are copied row by row: uncompressed (and with bits in
    // the usual order), straight from the file; compressed, libtiff decodes forward through a
    // strip (rows are always asked for in order), still without the RGBA detour.
    bool chooseDirectRows() {
        TIFF* tif = tif_.get();
        std::uint16_t compression = 0;
        std::uint16_t planar = 0;
        std::uint16_t bits = 0;
        std::uint16_t samples = 0;
        std::uint16_t photometric = 0;
        std::uint16_t format = 0;
        std::uint16_t fillOrder = 0;
        std::uint32_t rowsPerStrip = 0;
        std::uint16_t extraCount = 0;
        std::uint16_t* extra = nullptr;
        if (TIFFIsTiled(tif) || TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
            return false;
        }
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
        const bool rgb = photometric == PHOTOMETRIC_RGB && samples == 3;
        const bool grey = photometric == PHOTOMETRIC_MINISBLACK && samples == 1;
        if (compression == COMPRESSION_OJPEG || planar != PLANARCONFIG_CONTIG || bits != 8 ||
            format != SAMPLEFORMAT_UINT || extraCount != 0 || !(rgb || grey) ||
            TIFFScanlineSize64(tif) != std::uint64_t{width_} * samples) {
            return false;
        }
        directSamples_ = samples;
        sequential_ = compression != COMPRESSION_NONE;
        // libtiff reverses the bits of every byte of a file stored in the other bit order.
        fromFile_ = !sequential_ && fillOrder == FILLORDER_MSB2LSB;
        stripRows_ = std::clamp<std::uint32_t>(rowsPerStrip, 1, height_);
        if (grey || sequential_) {
            line_ = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{width_} * samples);
        }
        return true;
    }

    void readDirectRow(std::uint32_t y, std::uint8_t* out) {
        std::uint8_t* target = directSamples_ == 3 ? out : line_.get();
        if (fromFile_) {
            copyRowFromFile(y, target);
        } else {
            readScanline(y, target);
        }
        if (directSamples_ == 1) {
            for (std::uint32_t x = 0; x < width_; ++x, out += 3) {
                out[0] = out[1] = out[2] = target[x];
            }
        }
    }

    // Row y of an uncompressed strip, at the place that the strip's offset and byte count (as
    // libtiff read them from the directory) say, both checked against the strip and the file.
    void copyRowFromFile(std::uint32_t y, std::uint8_t* target) {
        TIFF* tif = tif_.get();
        const std::uint32_t strip = y / stripRows_;
        const std::uint64_t rowBytes = std::uint64_t{width_} * directSamples_;
        const std::uint64_t within = std::uint64_t{y % stripRows_} * rowBytes;
        int error = 0;
        if (strip >= TIFFNumberOfStrips(tif)) {
            fail("strip missing");
        }
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, strip, &error);
        const std::uint64_t count =
            error == 0 ? TIFFGetStrileByteCountWithErr(tif, strip, &error) : 0;
        if (error != 0 || count < within + rowBytes || offset > file_.source.size() ||
            file_.source.size() - offset < within + rowBytes) {
            fail("strip lies outside the file or is too short");
        }
        const auto got =
            file_.source.readAt(offset + within, {target, static_cast<std::size_t>(rowBytes)});
        if (!got || *got != rowBytes) {
            fail("cannot read a row");
        }
    }

    void readScanline(std::uint32_t y, std::uint8_t* target) {
        // Compressed strips cannot seek: the rows before y are decoded and dropped.
        for (; sequential_ && nextScanline_ < y; ++nextScanline_) {
            if (TIFFReadScanline(tif_.get(), line_.get(), nextScanline_, 0) != 1) {
                fail("cannot read a row");
            }
        }
        nextScanline_ = y + 1;
        if (TIFFReadScanline(tif_.get(), target, y, 0) != 1) {
            fail("cannot read a row");
        }
    }

    void beginRgba() {
        char message[1024] = "";
        if (TIFFRGBAImageOK(tif_.get(), message) != 1 ||
            TIFFRGBAImageBegin(&rgba_.image, tif_.get(), 1, message) != 1) {
            fail(message);
        }
        rgba_.started = true;
        rgba_.image.req_orientation = rgba_.image.orientation;
        std::uint32_t band = 0;
        if (TIFFIsTiled(tif_.get())) {
            TIFFGetField(tif_.get(), TIFFTAG_TILELENGTH, &band);
        } else {
            TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_ROWSPERSTRIP, &band);
        }
        bandRows_ = std::clamp<std::uint32_t>(band, 1, height_);
        band_ = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{width_} * bandRows_);
    }

    void readRgbaRow(std::uint32_t y, std::uint8_t* out) {
        if (!bandValid_ || y < bandStart_ || y - bandStart_ >= bandRows_) {
            bandStart_ = y - y % bandRows_;
            const std::uint32_t rows = std::min(bandRows_, height_ - bandStart_);
            bandValid_ = false;
            rgba_.image.row_offset = static_cast<int>(bandStart_);
            rgba_.image.col_offset = 0;
            if (TIFFRGBAImageGet(&rgba_.image, band_.get(), width_, rows) != 1) {
                fail("cannot decode the image data");
            }
            bandValid_ = true;
        }
        const std::uint32_t* pixel = band_.get() + std::size_t{y - bandStart_} * width_;
        for (std::uint32_t x = 0; x < width_; ++x, ++pixel, out += 3) {
            const std::uint32_t p = *pixel;
            const std::uint32_t a = TIFFGetA(p);
            out[0] = onWhite(TIFFGetR(p), a);
            out[1] = onWhite(TIFFGetG(p), a);
            out[2] = onWhite(TIFFGetB(p), a);
        }
    }

    // Prefers libtiff's own message over the caller's summary.
    [[noreturn]] void fail(const char* what) const {
        if (file_.error[0] == '\0' && file_.refused) {
            what = "more bytes read than the picture can need";
        }
        throw DecodeError(std::string("TIFF: ") + (file_.error[0] != '\0' ? file_.error : what));
    }

    std::unique_ptr<ByteSource> owned_;  // the bytes, when opened over memory
    ClientFile file_;
    std::unique_ptr<TIFF, TiffCloser> tif_;
    RgbaReader rgba_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t row_ = 0;
    int directSamples_ = 0;                 // 3 or 1 when rows are copied straight from the file
    bool sequential_ = false;               // compressed: every row is decoded in turn
    bool fromFile_ = false;                 // uncompressed: rows are copied from the file
    std::uint32_t stripRows_ = 0;           // rows per strip, direct reading
    std::uint32_t nextScanline_ = 0;        // the row libtiff decodes next, when sequential
    std::unique_ptr<std::uint8_t[]> line_;  // one row for grey or dropped rows, direct reading
    std::uint32_t bandRows_ = 0;            // rows per strip or per row of tiles
    std::uint32_t bandStart_ = 0;           // first row held in band_
    bool bandValid_ = false;
    std::unique_ptr<std::uint32_t[]> band_;  // one band as RGBA
};

}  // namespace

std::unique_ptr<RowDecoder> openTiff(std::span<const std::uint8_t> file) {
    return std::make_unique<TiffDecoder>(std::make_unique<MemoryBytes>(file));
}

std::unique_ptr<RowDecoder> openTiff(const ByteSource& file) {
    return std::make_unique<TiffDecoder>(file);
}

}  // namespace vistrel::codecs
