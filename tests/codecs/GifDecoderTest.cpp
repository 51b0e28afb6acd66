#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/codecs/Decoders.h"
#include "tests/codecs/RowSkipping.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Files.h"
#include "tests/support/Picture.h"

namespace vistrel::codecs::test {
namespace {

using support::compare;
using support::dataPath;
using support::decodeAll;
using support::Picture;
using support::readFile;

// Colours of the hand-made GIFs, by letter: palette indexes 0..3 are R, G, B, K.
struct Colour {
    char name;
    std::uint8_t r, g, b;
};
constexpr Colour kColours[] = {
    {'R', 255, 0, 0}, {'G', 0, 255, 0}, {'B', 0, 0, 255}, {'K', 0, 0, 0}, {'W', 255, 255, 255}};

const Colour& colour(char name) {
    return *std::find_if(std::begin(kColours), std::end(kColours), [name](const Colour& c) {
        return c.name == name;
    });
}

void put16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A colour table of the given letters, padded with black to a power of two; returns the size field.
unsigned putColourTable(Bytes& out, const std::string& colours) {
    unsigned field = 0;
    while ((2U << field) < colours.size()) {
        ++field;
    }
    for (unsigned i = 0; i < (2U << field); ++i) {
        const Colour& c = colour(i < colours.size() ? colours[i] : 'K');
        out.insert(out.end(), {c.r, c.g, c.b});
    }
    return field;
}

// LZW data of 8-bit indexes using 9-bit literal codes only, clearing the table before the code
// width would grow.
void putImageData(Bytes& out, const Bytes& indexes) {
    std::vector<unsigned> codes{256};
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (i != 0 && i % 200 == 0) {
            codes.push_back(256);
        }
        codes.push_back(indexes[i]);
    }
    codes.push_back(257);
    Bytes packed;
    unsigned bits = 0;
    unsigned count = 0;
    for (const unsigned code : codes) {
        bits |= code << count;
        count += 9;
        while (count >= 8) {
            packed.push_back(static_cast<std::uint8_t>(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) {
        packed.push_back(static_cast<std::uint8_t>(bits));
    }
    out.push_back(8);  // minimum code size
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), packed.begin() + static_cast<long>(at),
                   packed.begin() + static_cast<long>(at + n));
    }
    out.push_back(0);
}

struct GifLayout {
    unsigned screenWidth, screenHeight;
    std::string globalColours;  // letters; empty for no global table
    int transparent;            // -1 for no graphic control extension
    unsigned left, top, width, height;
    std::string localColours;
    bool interlaced;
    std::string indexes;  // frame pixels in stored order, as digits (or any char - '0')
};

Bytes buildGif(const GifLayout& layout) {
    Bytes out{'G', 'I', 'F', '8', '9', 'a'};
    put16(out, layout.screenWidth);
    put16(out, layout.screenHeight);
    const std::size_t flagsAt = out.size();
    out.insert(out.end(), {0, 0, 0});
    if (!layout.globalColours.empty()) {
        out[flagsAt] = static_cast<std::uint8_t>(0x80 | putColourTable(out, layout.globalColours));
    }
    if (layout.transparent >= 0) {
        out.insert(out.end(),
                   {0x21, 0xf9, 4, 1, 0, 0, static_cast<std::uint8_t>(layout.transparent), 0});
    }
    out.push_back(0x2c);
    put16(out, layout.left);
    put16(out, layout.top);
    put16(out, layout.width);
    put16(out, layout.height);
    const std::size_t imageFlagsAt = out.size();
    out.push_back(layout.interlaced ? 0x40 : 0);
    if (!layout.localColours.empty()) {
        out[imageFlagsAt] |=
            static_cast<std::uint8_t>(0x80 | putColourTable(out, layout.localColours));
    }
    Bytes indexes;
    for (const char c : layout.indexes) {
        indexes.push_back(static_cast<std::uint8_t>(c - '0'));
    }
    putImageData(out, indexes);
    out.push_back(0x3b);
    return out;
}

Picture pictureOf(unsigned width, unsigned height, const std::string& letters) {
    Picture picture{width, height, {}};
    for (const char c : letters) {
        const Colour& rgb = colour(c);
        picture.rgb.insert(picture.rgb.end(), {rgb.r, rgb.g, rgb.b});
    }
    return picture;
}

struct MadeCase {
    std::string name;
    GifLayout gif;
    std::string expected;  // letters of the screen, row by row
};

class GifMade : public ::testing::TestWithParam<MadeCase> {};

TEST_P(GifMade, DrawsTheFirstFrameOnWhite) {
    const MadeCase& c = GetParam();
    const Picture actual = decodeAll(&openGif, buildGif(c.gif));
    EXPECT_EQ(compare(actual, pictureOf(c.gif.screenWidth, c.gif.screenHeight, c.expected), 0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifMade,
    ::testing::Values(
        MadeCase{"FrameAtItsOffset",
                 {4, 3, "RGBK", -1, 1, 1, 2, 2, "", false, "0123"},
                 "WWWW"
                 "WRGW"
                 "WBKW"},
        MadeCase{"TransparentIndexWhite", {2, 2, "RGBK", 2, 0, 0, 2, 2, "", false, "0123"}, "RGWK"},
        MadeCase{
            "IndexBeyondPaletteWhite", {2, 2, "RG", -1, 0, 0, 2, 2, "", false, "01<2"}, "RGWW"},
        MadeCase{"FrameClippedByTheScreen",
                 {3, 3, "RGBK", -1, 2, 1, 3, 3, "", false, "012301230"},
                 "WWW"
                 "WWR"
                 "WWK"},
        MadeCase{"FrameWhollyOutside", {2, 2, "RGBK", -1, 5, 0, 2, 2, "", false, "0123"}, "WWWW"},
        MadeCase{"LocalTableWins", {2, 1, "RG", -1, 0, 0, 2, 1, "BK", false, "01"}, "BK"},
        MadeCase{"NoColourTableWhite", {2, 1, "", -1, 0, 0, 2, 1, "", false, "01"}, "WW"},
        // Stored rows 0, 8 | 4 | 2, 6 | 1, 3, 5, 7, 9 of a 1 x 10 frame.
        MadeCase{"InterlacedRowsPutInPlace",
                 {1, 10, "RGBK", -1, 0, 0, 1, 10, "", true, "0012233333"},
                 "RKBKGKBKRK"}),
    [](const auto& info) {
        return info.param.name;
    });

struct SuiteCase {
    std::string gif;
    std::string reference;
};

class GifSuite : public ::testing::TestWithParam<SuiteCase> {};

// References are RGBA renders of the first frame; flattening them onto white is done by the PNG
// decoder, whose own output is checked against PngSuite.
TEST_P(GifSuite, MatchesTheFirstFrameReference) {
    const Picture actual = decodeAll(&openGif, readFile(dataPath("gif/" + GetParam().gif)));
    const Picture expected = decodeAll(&openPng, readFile(dataPath("gif/" + GetParam().reference)));
    EXPECT_EQ(compare(actual, expected, 0), "");
}

std::vector<SuiteCase> suiteCases() {
    std::vector<SuiteCase> cases;
    for (const auto& entry : std::filesystem::directory_iterator(dataPath("gif/gif-test-suite"))) {
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() == ".gif") {
            const bool animated = stem.starts_with("animated");
            cases.push_back({"gif-test-suite/" + stem + ".gif",
                             "gif-test-suite/frames/" + stem + (animated ? "-0.png" : ".png")});
        }
    }
    for (const char* name :
         {"anim/any-disposal", "anim/border_touching_layers", "anim/interlaced",
          "anim/issue_1455_undersized", "anim/mixed-disposal", "anim/oob", "simple/alpha_gif_a",
          "simple/issue_1455_oversized", "simple/sample_1"}) {
        cases.push_back({std::string("image-rs/images/") + name + ".gif",
                         std::string("image-rs/reference/") + name + ".gif.png"});
    }
    std::sort(cases.begin(), cases.end(), [](const SuiteCase& a, const SuiteCase& b) {
        return a.gif < b.gif;
    });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Suite, GifSuite, ::testing::ValuesIn(suiteCases()), [](const auto& info) {
    std::string name = info.param.gif;
    std::replace_if(
        name.begin(), name.end(),
        [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) == 0;
        },
        '_');
    return name;
});

TEST(GifDecoder, FileCutShortRaises) {
    const Bytes whole = readFile(dataPath("gif/gif-test-suite/static_nontransparent.gif"));
    for (const std::size_t keep :
         {std::size_t{5}, std::size_t{12}, std::size_t{100}, whole.size() / 2, whole.size() - 40}) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(keep));
        EXPECT_THROW(decodeAll(&openGif, cut), DecodeError) << keep << " bytes kept";
    }
}

TEST(GifDecoder, MalformedFilesRaise) {
    const GifLayout valid{2, 2, "RGBK", -1, 0, 0, 2, 2, "", false, "0123"};
    Bytes noImage = buildGif(valid);
    noImage.resize(6 + 7 + 12);
    noImage.push_back(0x3b);
    GifLayout hugeFrame = valid;
    hugeFrame.width = hugeFrame.height = 65535;
    GifLayout noScreen = valid;
    noScreen.screenWidth = 0;
    Bytes badCode = buildGif(valid);
    // The first code after the clear code becomes 511, far beyond the table.
    badCode[badCode.size() - 8] = 0xff;
    badCode[badCode.size() - 7] |= 0x03;
    for (const auto& [what, file] :
         {std::pair{"no image", noImage}, std::pair{"frame over the limit", buildGif(hugeFrame)},
          std::pair{"empty screen", buildGif(noScreen)}, std::pair{"bad code", badCode},
          std::pair{"not a GIF", Bytes{'G', 'I', 'F', '8', '7'}}}) {
        EXPECT_THROW(decodeAll(&openGif, file), DecodeError) << what;
    }
}

TEST(GifDecoder, SkippedRowsDoNotChangeTheRowsRead) {
    for (const char* name : {"gif-test-suite/animated_loop_interlaced.gif",
                             "image-rs/images/anim/border_touching_layers.gif"}) {
        EXPECT_EQ(compareSkipping(&openGif, readFile(dataPath(std::string("gif/") + name))), "")
            << name;
    }
}

}  // namespace
}  // namespace vistrel::codecs::test
