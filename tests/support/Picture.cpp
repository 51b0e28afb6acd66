/*
 * Decodes pictures into packed RGB rows and measures how far two of them differ. decodeAll fills a
 * Picture through the RowDecoder interface, so results of different decoders can be compared
 * alike. flattenOntoWhite yields samples in the same layout from RGBA, and both comparisons check
 * sizes before they index into the samples.
 */
#include "tests/support/Picture.h"

#include <algorithm>
#include <cstdlib>

namespace vistrel::support {

Picture decodeAll(codecs::RowDecoder& decoder) {
    Picture picture{decoder.width(), decoder.height(), {}};
    // Widened before multiplying, so that a large width does not overflow 32 bits.
    const std::size_t rowBytes = std::size_t{picture.width} * 3;
    picture.rgb.resize(rowBytes * picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        // The decoder is given no row number, so rows must be read in order from the top.
        decoder.readRow(std::span(picture.rgb).subspan(rowBytes * y, rowBytes));
    }
    return picture;
}

Picture decodeAll(Opener open, std::span<const std::uint8_t> file) {
    const auto decoder = open(file);
    return decodeAll(*decoder);
}

std::vector<std::uint8_t> flattenOntoWhite(std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    // Stops before an incomplete last pixel.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding 127, half of 255 rounded down, rounds to the nearest value. Sample 100 at
            // alpha 128 gives (12800 + 32385 + 127) / 255 = 177.
            rgb.push_back(
                static_cast<std::uint8_t>((rgba[i + c] * a + 255 * (255 - a) + 127) / 255));
        }
    }
    return rgb;
}

int maxDifference(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) {
        return 256;
    }
    int worst = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        worst = std::max(worst, std::abs(int{a.rgb[i]} - int{b.rgb[i]}));
    }
    return worst;
}

std::string compare(const Picture& actual, const Picture& expected, int tolerance) {
    if (actual.width != expected.width || actual.height != expected.height) {
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
               ", expected " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height);
    }
    // The samples can be filled apart from the width and height, so their count is checked before
    // indexing.
    if (actual.rgb.size() != expected.rgb.size()) {
        return "sample count " + std::to_string(actual.rgb.size()) + ", expected " +
               std::to_string(expected.rgb.size());
    }
    for (std::size_t i = 0; i < actual.rgb.size(); ++i) {
        if (std::abs(actual.rgb[i] - expected.rgb[i]) > tolerance) {
            // At width 4, sample 17 belongs to pixel 5, which is (1, 1), channel 2.
            const std::size_t pixel = i / 3;
            return "pixel (" + std::to_string(pixel % actual.width) + ", " +
                   std::to_string(pixel / actual.width) + ") channel " + std::to_string(i % 3) +
                   " is " + std::to_string(actual.rgb[i]) + ", expected " +
                   std::to_string(expected.rgb[i]);
        }
    }
    return {};
}

}  // namespace vistrel::support
