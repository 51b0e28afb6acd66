/*
 * Builds small pictures in memory and returns each as the complete bytes of a file. The JPEG, PNG,
 * BMP and TIFF makers draw the same gradient, taken row by row from one helper, while the GIF
 * maker computes palette indexes and the WMF maker writes a metafile with no drawing records. JPEG
 * and PNG are encoded straight to memory. GIF and TIFF go through a scratch file, which has to be
 * closed by its library before it is read back and is deleted on return.
 */
#include "TestPhotos.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Png.h"

namespace vistrel::e2e {
namespace {

// Scales value from 0..range to 0..255 with integer division, so 3 of 4 gives 765 / 4 = 191. The
// range must not be zero. Callers pass values below the range, so 255 itself is not reached.
std::uint8_t Shade(int value, int range) {
    return static_cast<std::uint8_t>(value * 255 / range);
}

// Red grows with x, green with y, and blue stays at 128, so a mirrored, flipped or channel-swapped
// picture can be told from the right one.
std::vector<std::uint8_t> RgbRow(int y, int width, int height) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[x * 3] = Shade(x, width);
        row[x * 3 + 1] = Shade(y, height);
        row[x * 3 + 2] = 128;
    }
    return row;
}

// Writes the low byte first whatever the host's byte order, as BMP and WMF require: 0x0300 becomes
// 00 03. Bits above the sixteenth are dropped.
void Put16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, unsigned value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A name for the libraries that write to files only; removed when done.
class TScratchFile {
  public:
    // mkstemp creates the file as well as choosing the name, so the name stays reserved after the
    // descriptor is closed. The library then opens the path again and overwrites the empty file.
    TScratchFile() {
        char pattern[] = "/tmp/vistrel-photo-XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd < 0) {
            throw std::runtime_error("mkstemp failed");
        }
        ::close(fd);
        path_ = pattern;
    }
    ~TScratchFile() { ::unlink(path_.c_str()); }
    // A copy would unlink the same path a second time, and too early for the other holder.
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

std::string JpegPhoto(int width, int height) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);  // exits on error: fine for a test's own input
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates the buffer and may replace it as it grows; buffer and size are final
    // only after jpeg_finish_compress, and the caller frees the memory.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes after,
    // because the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row = RgbRow(y, width, height);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

std::string PngPhoto(int width, int height) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        const std::vector<std::uint8_t> row = RgbRow(y, width, height);
        rgb.insert(rgb.end(), row.begin(), row.end());
    }
    const std::vector<std::uint8_t> file = support::encodePng(
        static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 3, rgb);
    return {file.begin(), file.end()};
}

std::string BmpPhoto(int width, int height) {
    // BMP rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes, and (15 + 3) &
    // ~3 gives 16.
    const unsigned stride = (static_cast<unsigned>(width) * 3 + 3) & ~3U;
    const unsigned pixelBytes = stride * static_cast<unsigned>(height);
    std::string out = "BM";
    // The headers written before the pixels take 54 bytes: 14 for the file header and 40 for the
    // info header.
    Put32(out, 54 + pixelBytes);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<unsigned>(width));
    Put32(out, static_cast<unsigned>(height));
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, pixelBytes);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // A positive height in the header means that the bottom row is stored first.
    for (int y = height - 1; y >= 0; --y) {
        const std::vector<std::uint8_t> row = RgbRow(y, width, height);
        for (int x = 0; x < width; ++x) {  // stored blue, green, red
            out.push_back(static_cast<char>(row[x * 3 + 2]));
            out.push_back(static_cast<char>(row[x * 3 + 1]));
            out.push_back(static_cast<char>(row[x * 3]));
        }
        out.append(stride - static_cast<unsigned>(width) * 3, '\0');
    }
    return out;
}

std::string GifPhoto(int width, int height) {
    TScratchFile scratch;
    int error = 0;
    GifFileType* gif = EGifOpenFileName(scratch.Path().c_str(), false, &error);
    if (gif == nullptr) {
        throw std::runtime_error("opening a GIF for writing failed");
    }
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) {
        colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), 128};
    }
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // x + y is at most width + height - 2, so the index stays inside the 256-colour map.
            // In a 4 by 4 picture the last pixel gets 6 * 255 / 8 = 191.
            line[x] = Shade(x + y, width + height);
        }
        EGifPutLine(gif, line.data(), width);
    }
    // The GIF writer made its own copy of the map, so this one is released separately.
    GifFreeMapObject(map);
    // Closing writes the end of the GIF, so the file is read only afterwards.
    EGifCloseFile(gif, &error);
    return support::readText(scratch.Path());
}

std::string TiffPhoto(int width, int height) {
    TScratchFile scratch;
    TIFF* tiff = TIFFOpen(scratch.Path().c_str(), "w");
    if (tiff == nullptr) {
        throw std::runtime_error("opening a TIFF for writing failed");
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // The three samples of a pixel lie side by side, which is how RgbRow lays them out.
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    // Rows go in ascending order, since LZW strips are encoded sequentially.
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row = RgbRow(y, width, height);
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    return support::readText(scratch.Path());
}

std::string WmfPicture(int width, int height) {
    std::string out;
    Put32(out, 0x9AC6CDD7);  // placeable header
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<unsigned>(width));
    Put16(out, static_cast<unsigned>(height));
    Put16(out, 96);
    Put32(out, 0);
    Put16(out, 0);
    Put16(out, 1);  // standard header: in memory, 9 words, version 3
    Put16(out, 9);
    Put16(out, 0x0300);
    // Counted in 16-bit words without the placeable header: 9 for the standard header and 3 for
    // the end record, which is also the largest record.
    Put32(out, 9 + 3);  // size in words: header and the end record
    Put16(out, 0);
    Put32(out, 3);
    Put16(out, 0);
    Put32(out, 3);  // end record
    Put16(out, 0);
    return out;
}

}  // namespace vistrel::e2e
