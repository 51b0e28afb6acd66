#include "tests/libcodecs/DecodeHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vistrel::codecs::test {

std::filesystem::path dataPath(const std::string& relative) {
    return std::filesystem::path(VISTREL_TEST_DATA) / relative;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Picture decodeAll(Opener open, std::span<const std::uint8_t> file) {
    auto decoder = open(file);
    Picture picture{decoder->width(), decoder->height(), {}};
    const std::size_t rowBytes = std::size_t{picture.width} * 3;
    picture.rgb.resize(rowBytes * picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        decoder->readRow(std::span(picture.rgb).subspan(y * rowBytes, rowBytes));
    }
    return picture;
}

std::string compareSkipping(Opener open, std::span<const std::uint8_t> file) {
    const Picture whole = decodeAll(open, file);
    const std::size_t rowBytes = std::size_t{whole.width} * 3;
    auto decoder = open(file);
    Bytes row(rowBytes);
    std::uint32_t next = 0;
    for (const std::uint32_t y : {std::uint32_t{1}, whole.height / 2, whole.height - 1}) {
        if (y < next || y >= whole.height) {
            continue;
        }
        decoder->skipRows(y - next);
        decoder->readRow(row);
        next = y + 1;
        if (!std::equal(row.begin(), row.end(),
                        whole.rgb.begin() + static_cast<long>(y * rowBytes))) {
            return "row " + std::to_string(y) + " differs after skipping";
        }
    }
    return {};
}

Bytes flattenOntoWhite(std::span<const std::uint8_t> rgba) {
    Bytes rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            rgb.push_back(
                static_cast<std::uint8_t>((rgba[i + c] * a + 255 * (255 - a) + 127) / 255));
        }
    }
    return rgb;
}

std::string compare(const Picture& actual, const Picture& expected, int tolerance) {
    if (actual.width != expected.width || actual.height != expected.height) {
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
               ", expected " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height);
    }
    if (actual.rgb.size() != expected.rgb.size()) {
        return "sample count " + std::to_string(actual.rgb.size()) + ", expected " +
               std::to_string(expected.rgb.size());
    }
    for (std::size_t i = 0; i < actual.rgb.size(); ++i) {
        if (std::abs(actual.rgb[i] - expected.rgb[i]) > tolerance) {
            const std::size_t pixel = i / 3;
            return "pixel (" + std::to_string(pixel % actual.width) + ", " +
                   std::to_string(pixel / actual.width) + ") channel " + std::to_string(i % 3) +
                   " is " + std::to_string(actual.rgb[i]) + ", expected " +
                   std::to_string(expected.rgb[i]);
        }
    }
    return {};
}

}  // namespace vistrel::codecs::test
