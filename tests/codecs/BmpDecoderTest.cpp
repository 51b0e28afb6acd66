#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/codecs/Decoders.h"
#include "tests/codecs/DibFiles.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Files.h"
#include "tests/support/Picture.h"
#include "tests/support/Png.h"

namespace vistrel::codecs {
namespace {

using support::Picture;
using test::BmpLayout;

constexpr int kTolerance = 2;  // 16-bit and bit-field channels may round differently

const std::filesystem::path kSuite = support::dataDir() / "bmp" / "bmpsuite";

Picture decodeBytes(const std::vector<std::uint8_t>& bytes) {
    auto decoder = openBmp(bytes);
    return support::decodeAll(*decoder);
}

Picture decodeFile(const std::filesystem::path& path) {
    return decodeBytes(support::readFile(path));
}

// REFERENCES.tsv: a BMP (relative to the suite), a tab, its reference PNGs separated by spaces.
std::vector<std::pair<std::string, std::vector<std::string>>> suiteReferences() {
    std::ifstream in(kSuite / "REFERENCES.tsv");
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        std::istringstream refs(line.substr(tab + 1));
        std::vector<std::string> names;
        for (std::string name; refs >> name;) {
            if (name != "-") {
                names.push_back(name);
            }
        }
        rows.emplace_back(line.substr(0, tab), names);
    }
    return rows;
}

TEST(BmpDecoder, SuiteGoodFilesMatchTheirReferences) {
    int checked = 0;
    for (const auto& [name, references] : suiteReferences()) {
        if (!name.starts_with("g/")) {
            continue;
        }
        SCOPED_TRACE(name);
        const Picture decoded = decodeFile(kSuite / name);
        // Where several references exist they differ in size (pixel aspect): take the same size.
        int best = -1;
        for (const auto& reference : references) {
            const int difference =
                support::maxDifference(decoded, support::readPng(kSuite / reference));
            if (difference >= 0 && (best < 0 || difference < best)) {
                best = difference;
            }
        }
        EXPECT_GE(best, 0) << "no reference of the decoded size";
        EXPECT_LE(best, kTolerance);
        ++checked;
    }
    EXPECT_GT(checked, 0) << "the suite's reference list is missing";
}

// Files whose fault leaves the pixels drawable are decoded; the rest raise.
TEST(BmpDecoder, SuiteBadFilesRaiseOrDecodeAsDecided) {
    const struct {
        const char* name;
        bool raises;
    } cases[] = {
        {"badbitcount.bmp", true},   {"badbitssize.bmp", false},     // size field unused
        {"baddens1.bmp", false},     {"baddens2.bmp", false},        // density unused
        {"badfilesize.bmp", false},                                  // file size field unused
        {"badheadersize.bmp", true}, {"badpalettesize.bmp", false},  // palette clamped
        {"badplanes.bmp", true},     {"badrle.bmp", false},         {"badrle4.bmp", false},
        {"badrle4bis.bmp", false},   {"badrle4ter.bmp", false},     {"badrlebis.bmp", false},
        {"badrleter.bmp", false},  // run-length faults: runs clipped, the rest white
        {"badwidth.bmp", true},      {"pal8badindex.bmp", false},  // missing entries are black
        {"reallybig.bmp", true},     {"rgb16-880.bmp", false},      {"rletopdown.bmp", true},
        {"shortfile.bmp", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = support::readFile(kSuite / "b" / c.name);
        if (c.raises) {
            EXPECT_THROW(decodeBytes(bytes), DecodeError);
        } else {
            EXPECT_NO_THROW(decodeBytes(bytes));
        }
    }
}

TEST(BmpDecoder, SuiteQuestionableFilesDecodeOrRaiseCleanly) {
    for (const auto& entry : std::filesystem::directory_iterator(kSuite / "q")) {
        SCOPED_TRACE(entry.path().filename().string());
        try {
            const Picture p = decodeFile(entry.path());
            EXPECT_EQ(p.rgb.size(), std::size_t{p.width} * p.height * 3);
        } catch (const DecodeError& e) {
            EXPECT_STRNE(e.what(), "");
        }
    }
}

// The suite's references for run-length files that skip pixels show them transparent: white here.
TEST(BmpDecoder, SuiteRunLengthSkipsAreWhite) {
    for (const char* name : {"pal4rletrns", "pal8rletrns", "pal4rlecut", "pal8rlecut"}) {
        SCOPED_TRACE(name);
        const Picture decoded = decodeFile(kSuite / "q" / (std::string(name) + ".bmp"));
        EXPECT_EQ(support::maxDifference(decoded, support::readPng(kSuite / "reference" /
                                                                   (std::string(name) + ".png"))),
                  0);
    }
}

// Every header version, bit layout and row order. A bitmap is drawn opaque, so only the colour
// channels are compared.
TEST(BmpDecoder, HeaderVariantsMatchTheirReferences) {
    const std::filesystem::path dir = support::dataDir() / "bmp" / "image-rs";
    // Those references paint skipped pixels black (checked above against the suite's instead).
    const std::set<std::string> skipsPaintedBlack = {"pal4rletrns.bmp", "pal4rlecut.bmp"};
    const std::string refused = "rgb24rle24.bmp";  // OS/2 24-bit run-length: not drawn
    for (const auto& entry : std::filesystem::directory_iterator(dir / "images")) {
        const std::string name = entry.path().filename().string();
        const auto reference = dir / "reference" / (name + ".png");
        if (!entry.is_regular_file() || !std::filesystem::exists(reference) ||
            skipsPaintedBlack.contains(name)) {
            continue;
        }
        SCOPED_TRACE(name);
        if (name == refused) {
            EXPECT_THROW(decodeFile(entry.path()), DecodeError);
            continue;
        }
        EXPECT_LE(support::maxDifference(decodeFile(entry.path()),
                                         support::readPng(reference, support::Alpha::ignore)),
                  kTolerance);
    }
}

std::vector<std::uint8_t> bgrx(std::initializer_list<std::uint32_t> pixels) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t p : pixels) {
        test::appendLe32(out, p);
    }
    return out;
}

TEST(BmpDecoder, ThirtyTwoBitPixelsAreOpaqueWhateverTheFourthByte) {
    const std::vector<std::uint8_t> pixels = bgrx({0x00112233, 0x00FF0000, 0x80000080, 0xFF00FF00});
    const std::vector<std::uint8_t> expected = {0x11, 0x22, 0x33, 0xFF, 0x00, 0x00,
                                                0x00, 0x00, 0x80, 0x00, 0xFF, 0x00};
    for (std::uint32_t compression : {0u, 3u}) {
        SCOPED_TRACE(compression);
        BmpLayout layout = test::bmpLayout(4, 1, 32, compression);
        if (compression == 3) {
            layout.masks = {0xFF0000, 0xFF00, 0xFF};
        }
        layout.pixels = pixels;
        EXPECT_EQ(decodeBytes(test::makeBmp(layout)).rgb, expected);
    }
}

TEST(BmpDecoder, BitFieldsOfAnyWidthScaleToEightBits) {
    const struct {
        std::uint16_t bitCount;
        std::vector<std::uint32_t> masks;
        std::vector<std::uint8_t> pixel;  // stored, padded to a row
        std::vector<std::uint8_t> rgb;
    } cases[] = {
        {16, {0xF800, 0x07E0, 0x001F}, {0x01, 0xFC, 0, 0}, {255, 130, 8}},    // 5-6-5
        {16, {0x0F00, 0x00F0, 0x000F}, {0x8F, 0x0F, 0, 0}, {255, 136, 255}},  // 4-4-4
        {32, {0x3FF00000, 0x000FFC00, 0x000003FF}, bgrx({0x3FF80000 | 0x3FF}), {255, 128, 255}},
        {32, {0xFF000000, 0x00FF0000, 0}, bgrx({0x12345678}), {0x12, 0x34, 0}},  // no blue
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.masks[0]);
        BmpLayout layout = test::bmpLayout(1, 1, c.bitCount, 3);
        layout.masks = c.masks;
        layout.pixels = c.pixel;
        EXPECT_EQ(decodeBytes(test::makeBmp(layout)).rgb, c.rgb);
    }
}

TEST(BmpDecoder, TopDownAndBottomUpGiveTheSameRows) {
    // Three 24-bit pixels a row, padded to 12 bytes; rows given top first.
    const std::vector<std::uint8_t> top = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    const std::vector<std::uint8_t> bottom = {10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0};
    BmpLayout topDown = test::bmpLayout(3, -2);
    topDown.pixels = top;
    topDown.pixels.insert(topDown.pixels.end(), bottom.begin(), bottom.end());
    BmpLayout bottomUp = test::bmpLayout(3, 2);
    bottomUp.pixels = bottom;
    bottomUp.pixels.insert(bottomUp.pixels.end(), top.begin(), top.end());

    const Picture a = decodeBytes(test::makeBmp(topDown));
    const Picture b = decodeBytes(test::makeBmp(bottomUp));
    EXPECT_EQ(a.rgb, b.rgb);
    ASSERT_EQ(a.height, 2u);
    EXPECT_EQ(a.at(0, 0)[0], 3);  // B, G, R stored
    EXPECT_EQ(a.at(0, 1)[0], 30);
}

constexpr std::array<std::uint8_t, 3> kBlack = {0, 0, 0};
constexpr std::array<std::uint8_t, 3> kRed = {255, 0, 0};
constexpr std::array<std::uint8_t, 3> kWhite = {255, 255, 255};

std::vector<std::array<std::uint8_t, 3>> rowsOf(const Picture& p) {
    std::vector<std::array<std::uint8_t, 3>> out;
    for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
        out.push_back({p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]});
    }
    return out;
}

TEST(BmpDecoder, RunLengthSkippedPixelsStayWhite) {
    // 4 x 3, palette 0 black and 1 red. Stored rows from the bottom:
    // row 0: two red, end of line; row 1: delta to x 1, one red, delta to row 2 x 2, one red, end.
    BmpLayout layout = test::bmpLayout(4, 3, 8, 1);
    layout.palette = {kBlack, kRed};
    layout.pixels = {2, 1, 0, 0, 0, 2, 1, 0, 1, 1, 0, 2, 0, 1, 1, 1, 0, 1};
    const auto W = kWhite, R = kRed;
    EXPECT_EQ(rowsOf(decodeBytes(test::makeBmp(layout))),
              (std::vector<std::array<std::uint8_t, 3>>{W, W, R, W, W, R, W, W, R, R, W, W}));
}

TEST(BmpDecoder, Rle4RunsAndAbsoluteModeAlternateNibbles) {
    // 6 x 1: absolute 3 pixels (1, 0, 1), a run of 2 alternating (0, 1), one pixel left white.
    BmpLayout layout = test::bmpLayout(6, 1, 4, 2);
    layout.palette = {kBlack, kRed};
    layout.pixels = {0, 3, 0x10, 0x10, 2, 0x01, 0, 1};
    const auto W = kWhite, R = kRed, B = kBlack;
    EXPECT_EQ(rowsOf(decodeBytes(test::makeBmp(layout))),
              (std::vector<std::array<std::uint8_t, 3>>{R, B, R, B, R, W}));
}

TEST(BmpDecoder, IndexOutsideThePaletteIsBlack) {
    BmpLayout layout = test::bmpLayout(2, 1, 8);
    layout.palette = {kWhite, kRed};
    layout.pixels = {1, 200, 0, 0};
    EXPECT_EQ(rowsOf(decodeBytes(test::makeBmp(layout))),
              (std::vector<std::array<std::uint8_t, 3>>{kRed, kBlack}));
}

// A run-length bitmap is decoded a band at a time, so a huge declared picture costs no frame.
TEST(BmpDecoder, HugeRunLengthPictureIsWhiteWhereTheDataEnds) {
    BmpLayout layout = test::bmpLayout(16000, 15000, 8, 1);
    layout.palette = {kBlack, kRed};
    layout.pixels = {255, 1, 0, 1};  // 255 red pixels on the bottom row, then the end
    const auto bytes = test::makeBmp(layout);
    auto decoder = openBmp(bytes);
    std::vector<std::uint8_t> row(16000 * 3);
    decoder->readRow(row);
    EXPECT_EQ(std::count(row.begin(), row.end(), 255), 16000 * 3);
    decoder->skipRows(15000 - 2);
    decoder->readRow(row);
    EXPECT_EQ(row[254 * 3 + 1], 0);
    EXPECT_EQ(row[255 * 3 + 1], 255);
}

// Skipping must land on the same rows as reading them, in every row order and compression.
TEST(BmpDecoder, SkippedRowsLandWhereReadRowsWould) {
    for (const char* name :
         {"g/rgb24.bmp", "g/pal8topdown.bmp", "g/pal8rle.bmp", "g/pal4rle.bmp"}) {
        SCOPED_TRACE(name);
        const auto bytes = support::readFile(kSuite / name);
        const Picture all = decodeBytes(bytes);
        const std::size_t rowBytes = std::size_t{all.width} * 3;
        for (std::uint32_t y = 0; y < all.height; y += 7) {
            auto decoder = openBmp(bytes);
            decoder->skipRows(y);
            std::vector<std::uint8_t> row(rowBytes);
            decoder->readRow(row);
            EXPECT_TRUE(std::equal(row.begin(), row.end(), all.rgb.begin() + y * rowBytes)) << y;
        }
    }
}

TEST(BmpDecoder, MalformedHeadersRaise) {
    BmpLayout tooBig = test::bmpLayout(20000, 12501);
    BmpLayout truncated = test::bmpLayout(4, 4);
    truncated.pixels.resize(4 * 12 - 1);
    BmpLayout gappyMask = test::bmpLayout(1, 1, 16, 3);
    gappyMask.masks = {0xF00F, 0x00F0, 0};
    gappyMask.pixels.resize(4);
    BmpLayout rle8WithFourBits = test::bmpLayout(1, 1, 4, 1);
    BmpLayout onePixel = test::bmpLayout(1, 1);
    onePixel.pixels = {0, 0, 0, 0};
    std::vector<std::uint8_t> badOffset = test::makeBmp(onePixel);
    badOffset[10] = 200;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"over the pixel limit", test::makeBmp(tooBig), "exceeds the limit"},
        {"last row short", test::makeBmp(truncated), "truncated"},
        {"mask with a gap", test::makeBmp(gappyMask), "contiguous"},
        {"RLE8 with 4 bits", test::makeBmp(rle8WithFourBits), "8 bits"},
        {"pixel offset past the end", badOffset, "outside the file"},
        {"cut inside the header",
         std::vector<std::uint8_t>(badOffset.begin(), badOffset.begin() + 30), "header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            decodeBytes(c.bytes);
            ADD_FAILURE() << "decoded";
        } catch (const DecodeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace vistrel::codecs
