#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/codecs/Decoders.h"
#include "tests/codecs/RowSkipping.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Files.h"
#include "tests/support/Picture.h"
#include "tests/support/Png.h"

namespace vistrel::codecs::test {
namespace {

using support::compare;
using support::dataPath;
using support::decodeAll;
using support::flattenOntoWhite;
using support::Picture;
using support::readFile;

const std::filesystem::path kSuite = dataPath("png/pngsuite");

std::vector<std::string> suiteNames(bool corrupt) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kSuite)) {
        const std::string name = entry.path().stem().string();
        if (entry.path().extension() == ".png" && (name[0] == 'x') == corrupt) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The references are flat JSON arrays of RGBA samples. 16-bit files use their 8-bit version where
// the suite has one; otherwise the 16-bit samples are scaled here.
Bytes referenceRgba(const std::string& name) {
    auto path = kSuite / "reference-json" / (name + "_to8.json");
    const bool sixteenBit = !std::filesystem::exists(path) && name.ends_with("16");
    if (!std::filesystem::exists(path)) {
        path = kSuite / "reference-json" / (name + ".json");
    }
    const Bytes text = readFile(path);
    Bytes samples;
    long value = -1;
    for (const std::uint8_t c : text) {
        if (std::isdigit(c) != 0) {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        } else if (value >= 0) {
            samples.push_back(
                static_cast<std::uint8_t>(sixteenBit ? (value * 255 + 32767) / 65535 : value));
            value = -1;
        }
    }
    return samples;
}

class PngSuiteValid : public ::testing::TestWithParam<std::string> {};

// The references keep the stored samples (gAMA not applied), as the decoder does.
TEST_P(PngSuiteValid, DecodesToTheReferenceOnWhite) {
    const std::string name = GetParam();
    const Picture actual = decodeAll(&openPng, readFile(kSuite / (name + ".png")));
    const Bytes rgba = referenceRgba(name);
    ASSERT_EQ(rgba.size(), std::size_t{actual.width} * actual.height * 4);
    const Picture expected{actual.width, actual.height, flattenOntoWhite(rgba)};
    EXPECT_EQ(compare(actual, expected, 1), "");
}

INSTANTIATE_TEST_SUITE_P(Suite, PngSuiteValid, ::testing::ValuesIn(suiteNames(false)),
                         [](const auto& info) {
                             return info.param;
                         });

class PngSuiteCorrupt : public ::testing::TestWithParam<std::string> {};

TEST_P(PngSuiteCorrupt, Raises) {
    const Bytes file = readFile(kSuite / (GetParam() + ".png"));
    EXPECT_THROW(decodeAll(&openPng, file), DecodeError);
}

INSTANTIATE_TEST_SUITE_P(Suite, PngSuiteCorrupt, ::testing::ValuesIn(suiteNames(true)),
                         [](const auto& info) {
                             return info.param;
                         });

// Offset of the first chunk of the given type (its length field), or npos.
std::size_t findChunk(const Bytes& png, const std::string& type) {
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                                   (std::size_t{png[at + 2]} << 8) | png[at + 3];
        if (std::equal(type.begin(), type.end(), png.begin() + static_cast<long>(at) + 4)) {
            return at;
        }
        at += length + 12;
    }
    return std::string::npos;
}

struct Damage {
    std::string file;
    std::string chunk;  // the byte after the chunk's type is flipped (its data or CRC)
};

class PngDamagedChunk : public ::testing::TestWithParam<Damage> {};

// Rows are skipped, never read, so chunks after the image data must be checked at the last row.
TEST_P(PngDamagedChunk, RaisesByTheLastRow) {
    Bytes file = readFile(kSuite / (GetParam().file + ".png"));
    const std::size_t chunk = findChunk(file, GetParam().chunk);
    ASSERT_NE(chunk, std::string::npos);
    file[chunk + 8] ^= 0x01;
    EXPECT_THROW(
        {
            auto decoder = openPng(file);
            decoder->skipRows(decoder->height());
        },
        DecodeError);
}

INSTANTIATE_TEST_SUITE_P(Chunks, PngDamagedChunk,
                         ::testing::Values(Damage{"ct1n0g04", "tEXt"},  // ancillary, before IDAT
                                           Damage{"basn2c08", "IDAT"},
                                           Damage{"basn2c08", "IEND"},  // after the image data
                                           Damage{"basi6a08", "IEND"},  // interlaced
                                           Damage{"cm7n0g04", "tIME"}),
                         [](const auto& info) {
                             return info.param.file + "_" + info.param.chunk;
                         });

TEST(PngDecoder, FileCutShortRaises) {
    const Bytes whole = readFile(kSuite / "basn6a08.png");
    for (const std::size_t keep : {std::size_t{20}, std::size_t{40}, whole.size() / 2,
                                   whole.size() - 13, whole.size() - 1}) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(keep));
        EXPECT_THROW(decodeAll(&openPng, cut), DecodeError) << keep << " bytes kept";
    }
}

// The decoder reads a file in pieces: image data spanning many of them must decode exactly, and a
// cut anywhere must still raise.
TEST(PngDecoder, LargeFileDecodesExactlyAndRaisesWhenCut) {
    Bytes rgba(std::size_t{400} * 300 * 4);
    std::uint32_t noise = 2463534242u;
    for (auto& sample : rgba) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        sample = static_cast<std::uint8_t>(noise);
    }
    const Bytes file = support::encodePng(400, 300, 4, rgba);
    ASSERT_GT(file.size(), 300'000u);
    EXPECT_EQ(compare(decodeAll(&openPng, file), Picture{400, 300, flattenOntoWhite(rgba)}, 0), "");
    for (const std::size_t keep : {std::size_t{70'000}, file.size() - 100'000, file.size() - 1}) {
        const Bytes cut(file.begin(), file.begin() + static_cast<long>(keep));
        EXPECT_THROW(decodeAll(&openPng, cut), DecodeError) << keep << " bytes kept";
    }
}

TEST(PngDecoder, SkippedRowsDoNotChangeTheRowsRead) {
    for (const char* name : {"basn6a08", "basi6a08", "basn2c16", "tbrn2c08", "s01n3p01"}) {
        EXPECT_EQ(compareSkipping(&openPng, readFile(kSuite / (std::string(name) + ".png"))), "")
            << name;
    }
}

}  // namespace
}  // namespace vistrel::codecs::test
