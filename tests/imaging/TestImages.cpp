#include "TestImages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "platform/codecs/Decoders.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace vistrel::testing {

support::Picture decodeJpegFile(const std::filesystem::path& path) {
    const auto bytes = support::readFile(path);
    const auto decoder = codecs::openJpeg(bytes);
    return support::decodeAll(*decoder);
}

namespace {

struct Compressor {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;

    Compressor(std::uint32_t width, std::uint32_t height, int components, J_COLOR_SPACE space) {
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_compress(&cinfo);
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = width;
        cinfo.image_height = height;
        cinfo.input_components = components;
        cinfo.in_color_space = space;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 95, TRUE);
    }
    ~Compressor() {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
    std::vector<std::uint8_t> run(const std::function<void(std::uint32_t, std::uint8_t*)>& fill) {
        jpeg_start_compress(&cinfo, TRUE);
        std::vector<std::uint8_t> row(std::size_t{cinfo.image_width} *
                                      static_cast<std::size_t>(cinfo.input_components));
        for (std::uint32_t y = 0; y < cinfo.image_height; ++y) {
            fill(y, row.data());
            JSAMPROW pointer = row.data();
            jpeg_write_scanlines(&cinfo, &pointer, 1);
        }
        jpeg_finish_compress(&cinfo);
        return {buffer, buffer + size};
    }
};

}  // namespace

std::vector<std::uint8_t> encodeJpeg(std::uint32_t width, std::uint32_t height,
                                     const PixelFunction& pixel, int components) {
    Compressor compressor(width, height, components, components == 1 ? JCS_GRAYSCALE : JCS_RGB);
    return compressor.run([&](std::uint32_t y, std::uint8_t* row) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto rgb = pixel(x, y);
            if (components == 1) {
                row[x] = rgb[0];
            } else {
                std::copy(rgb.begin(), rgb.end(), row + std::size_t{x} * 3);
            }
        }
    });
}

std::vector<std::uint8_t> encodeYcckJpeg(std::uint32_t width, std::uint32_t height,
                                         std::array<std::uint8_t, 4> invertedCmyk) {
    Compressor compressor(width, height, 4, JCS_CMYK);
    jpeg_set_colorspace(&compressor.cinfo, JCS_YCCK);
    return compressor.run([&](std::uint32_t, std::uint8_t* row) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::copy(invertedCmyk.begin(), invertedCmyk.end(), row + std::size_t{x} * 4);
        }
    });
}

std::vector<JpegSegment> jpegSegments(std::span<const std::uint8_t> file) {
    std::vector<JpegSegment> segments;
    if (file.size() < 2 || file[0] != 0xFF || file[1] != 0xD8) {
        throw std::runtime_error("not a JPEG");
    }
    std::size_t at = 2;
    while (at + 2 <= file.size()) {
        if (file[at] != 0xFF) {
            // Entropy-coded data: find the next marker that is not a stuffed zero or a restart.
            ++at;
            continue;
        }
        const std::uint8_t marker = file[at + 1];
        if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7)) {
            ++at;
            continue;
        }
        if (marker == 0xD9) {
            segments.push_back({marker, {}});
            break;
        }
        if (at + 4 > file.size()) {
            throw std::runtime_error("segment cut short");
        }
        const std::size_t length = (std::size_t{file[at + 2]} << 8) | file[at + 3];
        if (length < 2 || at + 2 + length > file.size()) {
            throw std::runtime_error("bad segment length");
        }
        segments.push_back({marker,
                            {file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             file.begin() + static_cast<std::ptrdiff_t>(at + 2 + length)}});
        at += 2 + length;
    }
    return segments;
}

TempDir::TempDir() {
    path_ = support::makeTempFolder("vistrel-test-") + "/";
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vistrel::testing
