#include "tests/owncodecs/TestImages.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vistrel::codecs::test {

std::filesystem::path dataDir() {
    return VISTREL_TEST_DATA;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Picture decodeAll(RowDecoder& decoder) {
    Picture p{decoder.width(), decoder.height(), {}};
    p.rgb.resize(std::size_t{p.width} * p.height * 3);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        decoder.readRow(std::span(p.rgb).subspan(std::size_t{y} * p.width * 3, p.width * 3));
    }
    return p;
}

Picture readReference(const std::filesystem::path& path, Alpha alpha) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        throw std::runtime_error(path.string() + ": " + image.message);
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        throw std::runtime_error(path.string() + ": " + image.message);
    }
    Picture p{image.width, image.height, {}};
    p.rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned a = alpha == Alpha::flatten ? rgba[i + 3] : 255;
        for (int k = 0; k < 3; ++k) {
            p.rgb.push_back(
                static_cast<std::uint8_t>((rgba[i + k] * a + 255 * (255 - a) + 127) / 255));
        }
    }
    return p;
}

int maxDifference(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) {
        return -1;
    }
    int worst = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        worst = std::max(worst, std::abs(int{a.rgb[i]} - int{b.rgb[i]}));
    }
    return worst;
}

void appendLe16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    appendLe16(out, value & 0xFFFF);
    appendLe16(out, value >> 16);
}

BmpSpec bmpSpec(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                std::uint32_t compression) {
    BmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitCount = bitCount;
    spec.compression = compression;
    return spec;
}

std::vector<std::uint8_t> makeBmp(const BmpSpec& spec) {
    const std::size_t pixelOffset = 14 + 40 + spec.masks.size() * 4 + spec.palette.size() * 4;
    std::vector<std::uint8_t> out{'B', 'M'};
    appendLe32(out, static_cast<std::uint32_t>(pixelOffset + spec.pixels.size()));
    appendLe32(out, 0);
    appendLe32(out, static_cast<std::uint32_t>(pixelOffset));
    appendLe32(out, 40);
    appendLe32(out, static_cast<std::uint32_t>(spec.width));
    appendLe32(out, static_cast<std::uint32_t>(spec.height));
    appendLe16(out, 1);
    appendLe16(out, spec.bitCount);
    appendLe32(out, spec.compression);
    appendLe32(out, static_cast<std::uint32_t>(spec.pixels.size()));
    appendLe32(out, 2835);
    appendLe32(out, 2835);
    appendLe32(out, static_cast<std::uint32_t>(spec.palette.size()));
    appendLe32(out, 0);
    for (std::uint32_t mask : spec.masks) {
        appendLe32(out, mask);
    }
    for (const auto& c : spec.palette) {
        out.insert(out.end(), {c[2], c[1], c[0], 0});
    }
    out.insert(out.end(), spec.pixels.begin(), spec.pixels.end());
    return out;
}

std::vector<std::uint8_t> makeIcon(const std::vector<IconEntrySpec>& entries) {
    std::vector<std::uint8_t> out;
    appendLe16(out, 0);
    appendLe16(out, 1);
    appendLe16(out, static_cast<std::uint32_t>(entries.size()));
    std::size_t offset = 6 + 16 * entries.size();
    for (const auto& e : entries) {
        out.insert(out.end(), {e.width, e.height, 0, 0});
        appendLe16(out, 1);
        appendLe16(out, e.bitCount);
        appendLe32(out, static_cast<std::uint32_t>(e.image.size()));
        appendLe32(out, static_cast<std::uint32_t>(offset));
        offset += e.image.size();
    }
    for (const auto& e : entries) {
        out.insert(out.end(), e.image.begin(), e.image.end());
    }
    return out;
}

}  // namespace vistrel::codecs::test
