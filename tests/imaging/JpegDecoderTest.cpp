#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "TestImages.h"
#include "platform/codecs/Decoders.h"
#include "tests/support/DataFolder.h"
#include "tests/support/Files.h"
#include "tests/support/Picture.h"
#include "tests/support/Png.h"

namespace vistrel::testing {
namespace {

using codecs::DecodeError;
using codecs::openJpeg;
using support::dataPath;
using support::decodeAll;
using support::maxDifference;
using support::Picture;
using support::readFile;
using support::readPng;

struct ReferenceCase {
    const char* file;
    const char* reference;
    int tolerance;
};

class JpegReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(JpegReferenceTest, DecodesToReferencePixels) {
    const ReferenceCase& c = GetParam();
    const Picture decoded = decodeJpegFile(dataPath(c.file));
    const Picture reference = readPng(dataPath(c.reference));
    EXPECT_LE(maxDifference(decoded, reference), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Suite, JpegReferenceTest,
    ::testing::Values(
        ReferenceCase{"jpeg/libjpeg-turbo/testorig.jpg", "jpeg/reference/testorig.jpg.png", 0},
        ReferenceCase{"jpeg/libjpeg-turbo/testimgint.jpg", "jpeg/reference/testimgint.jpg.png", 0},
        ReferenceCase{"jpeg/libjpeg-turbo/testimgari.jpg", "jpeg/reference/testimgari.jpg.png", 0},
        ReferenceCase{"jpeg/derived/testorig-progressive.jpg",
                      "jpeg/reference/testorig-progressive.jpg.png", 0},
        // Decoded by another decoder: a few levels of IDCT and upsampling difference.
        ReferenceCase{"jpeg/image-rs/images/progressive/3.jpg",
                      "jpeg/image-rs/reference/progressive/3.jpg.png", 3},
        ReferenceCase{"jpeg/image-rs/images/progressive/cat.jpg",
                      "jpeg/image-rs/reference/progressive/cat.jpg.png", 4},
        ReferenceCase{"jpeg/image-rs/images/progressive/test.jpg",
                      "jpeg/image-rs/reference/progressive/test.jpg.png", 3}));

TEST(JpegDecoder, CmykWithAdobeMarkerHasTheRightColours) {
    const Picture image = decodeJpegFile(dataPath("jpeg/derived/cmyk-bars.jpg"));
    ASSERT_EQ(image.width, 192u);
    const std::array<std::array<int, 3>, 6> bars{
        {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}, {255, 0, 0}, {255, 255, 255}}};
    for (std::size_t bar = 0; bar < bars.size(); ++bar) {
        const std::uint8_t* pixel = image.at(static_cast<std::uint32_t>(bar * 32 + 16), 16);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(pixel[c], bars[bar][c], 6) << "bar " << bar << " channel " << c;
        }
    }
}

TEST(JpegDecoder, YcckIsConvertedLikeCmyk) {
    // Inverted CMYK of cyan: no cyan ink stored as 255 - 255 = 0, no other ink as 255.
    const auto bytes = encodeYcckJpeg(16, 16, {0, 255, 255, 255});
    const auto decoder = openJpeg(bytes);
    const Picture image = decodeAll(*decoder);
    EXPECT_NEAR(image.at(8, 8)[0], 0, 4);
    EXPECT_NEAR(image.at(8, 8)[1], 255, 4);
    EXPECT_NEAR(image.at(8, 8)[2], 255, 4);
}

TEST(JpegDecoder, GreyBecomesRgb) {
    const auto bytes = encodeJpeg(
        24, 8,
        [](auto x, auto) {
            const auto v = static_cast<std::uint8_t>(x * 10);
            return std::array<std::uint8_t, 3>{v, v, v};
        },
        1);
    const auto decoder = openJpeg(bytes);
    const Picture image = decodeAll(*decoder);
    EXPECT_NEAR(image.at(20, 4)[0], 200, 3);
    EXPECT_EQ(image.at(20, 4)[0], image.at(20, 4)[2]);
}

// The decoder reads a file in pieces: markers that it skips and data spanning many pieces must
// decode as the same file held whole.
TEST(JpegDecoder, LongMarkersAndLargeFilesDecodeAlike) {
    const auto plain = encodeJpeg(640, 480, [](std::uint32_t x, std::uint32_t y) {
        const auto noise = static_cast<std::uint8_t>((x * 2654435761u) ^ (y * 40503u));
        return std::array<std::uint8_t, 3>{noise, static_cast<std::uint8_t>(x + y), 99};
    });
    ASSERT_GT(plain.size(), 200'000u);
    // Two maximal APP15 segments, skipped by libjpeg, right after the start-of-image marker.
    std::vector<std::uint8_t> padded(plain.begin(), plain.begin() + 2);
    for (int i = 0; i < 2; ++i) {
        padded.insert(padded.end(), {0xFF, 0xEF, 0xFF, 0xFF});
        padded.insert(padded.end(), 0xFFFF - 2, static_cast<std::uint8_t>(i));
    }
    padded.insert(padded.end(), plain.begin() + 2, plain.end());
    const auto reference = openJpeg(plain);
    const Picture expected = decodeAll(*reference);
    const auto decoder = openJpeg(padded);
    EXPECT_EQ(maxDifference(decodeAll(*decoder), expected), 0);
}

TEST(JpegDecoder, TruncatedDataDecodesWithGreyRest) {
    const auto whole = readFile(dataPath("jpeg/libjpeg-turbo/testorig.jpg"));
    const Picture reference = readPng(dataPath("jpeg/reference/testorig.jpg.png"));
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
    const auto decoder = openJpeg(cut);
    const Picture image = decodeAll(*decoder);
    ASSERT_EQ(image.height, reference.height);
    // The first rows are intact, the last ones uniformly grey.
    EXPECT_EQ(std::memcmp(image.rgb.data(), reference.rgb.data(), image.width * 3 * 16), 0);
    for (std::uint32_t y = image.height - 16; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(image.at(x, y)[c], 128, 1) << x << "," << y;
            }
        }
    }
}

TEST(JpegDecoder, TallTruncatedPictureKeepsItsDataAndIsExactlyGreyAfterIt) {
    const auto whole = encodeJpeg(300, 2000, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x),
                                           static_cast<std::uint8_t>(y),
                                           static_cast<std::uint8_t>(x ^ y)};
    });
    const auto complete = openJpeg(whole);
    const Picture expected = decodeAll(*complete);
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 4);
    const auto decoder = openJpeg(cut);
    // Rows 100 to 1999, the first ones skipped as the sampler does.
    decoder->skipRows(100);
    Picture image{300, 1900, std::vector<std::uint8_t>(300 * 3 * 1900)};
    for (std::uint32_t y = 0; y < 1900; ++y) {
        decoder->readRow(std::span(image.rgb).subspan(std::size_t{y} * 900, 900));
    }
    const std::size_t stride = 300 * 3;
    EXPECT_TRUE(std::equal(image.rgb.begin(), image.rgb.begin() + stride * 300,
                           expected.rgb.begin() + stride * 100));
    EXPECT_TRUE(std::all_of(image.rgb.begin() + stride * 900, image.rgb.end(), [](std::uint8_t v) {
        return v == 128;
    }));
}

std::vector<std::uint8_t> withSofSize(std::vector<std::uint8_t> file, std::uint16_t width,
                                      std::uint16_t height) {
    for (std::size_t i = 2; i + 9 < file.size(); ++i) {
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
            file[i + 5] = static_cast<std::uint8_t>(height >> 8);
            file[i + 6] = static_cast<std::uint8_t>(height);
            file[i + 7] = static_cast<std::uint8_t>(width >> 8);
            file[i + 8] = static_cast<std::uint8_t>(width);
            return file;
        }
    }
    throw std::runtime_error("no SOF");
}

// The progressive file with its last scan repeated until it has scans scans.
std::vector<std::uint8_t> withScans(int scans) {
    const auto file = readFile(dataPath("jpeg/derived/testorig-progressive.jpg"));
    const auto segments = jpegSegments(file);
    int present = 0;
    for (const auto& segment : segments) {
        present += segment.marker == 0xDA;
    }
    std::size_t lastScan = file.size();
    while (!(file[lastScan - 2] == 0xFF && file[lastScan - 1] == 0xDA)) {
        --lastScan;
    }
    lastScan -= 2;
    const std::size_t end = file.size() - 2;  // before EOI
    std::vector<std::uint8_t> result(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
    for (int i = present; i < scans; ++i) {
        result.insert(result.end(), file.begin() + static_cast<std::ptrdiff_t>(lastScan),
                      file.begin() + static_cast<std::ptrdiff_t>(end));
    }
    result.push_back(0xFF);
    result.push_back(0xD9);
    return result;
}

TEST(JpegDecoder, ManyScansAreDecodedUpTo500) {
    const auto bytes = withScans(500);
    const auto decoder = openJpeg(bytes);
    EXPECT_EQ(decodeAll(*decoder).height, 149u);
}

struct RejectCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> file;
    const char* message;  // part of the error's text
};

class JpegRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(JpegRejectTest, RaisesDecodeErrorWithMessage) {
    const auto bytes = GetParam().file();
    try {
        const auto decoder = openJpeg(bytes);
        decodeAll(*decoder);
        FAIL() << "no error";
    } catch (const DecodeError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
            << error.what();
    }
}

std::vector<std::uint8_t> testorig() {
    return readFile(dataPath("jpeg/libjpeg-turbo/testorig.jpg"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JpegRejectTest,
    ::testing::Values(RejectCase{"only_soi",
                                 [] {
                                     return std::vector<std::uint8_t>{0xFF, 0xD8};
                                 },
                                 "JPEG"},
                      RejectCase{"header_cut_short",
                                 [] {
                                     auto f = testorig();
                                     f.resize(200);
                                     return f;
                                 },
                                 "JPEG"},
                      RejectCase{"garbage_after_soi",
                                 [] {
                                     std::vector<std::uint8_t> f(300, 0x55);
                                     f[0] = 0xFF;
                                     f[1] = 0xD8;
                                     return f;
                                 },
                                 "JPEG"},
                      RejectCase{"twelve_bit",
                                 [] {
                                     return readFile(dataPath("jpeg/libjpeg-turbo/monkey12.jpg"));
                                 },
                                 "precision"},
                      RejectCase{"zero_width",
                                 [] {
                                     return withSofSize(testorig(), 0, 100);
                                 },
                                 "JPEG"},
                      RejectCase{"over_250_megapixels",
                                 [] {
                                     return withSofSize(testorig(), 20000, 20000);
                                 },
                                 "exceeds"},
                      RejectCase{"progressive_over_memory_budget",
                                 [] {
                                     return withSofSize(
                                         readFile(
                                             dataPath("jpeg/derived/testorig-progressive.jpg")),
                                         14000, 14000);
                                 },
                                 "memory"},
                      RejectCase{"more_than_500_scans",
                                 [] {
                                     return withScans(501);
                                 },
                                 "500 scans"}),
    [](const auto& info) {
        return std::string(info.param.name);
    });

TEST(JpegDecoder, LargeSequentialPictureOpensWithinTheBudget) {
    // Sequential files need no whole-picture buffer, so the budget does not limit them.
    const auto bytes = withSofSize(testorig(), 14000, 14000);
    const auto decoder = openJpeg(bytes);
    EXPECT_EQ(decoder->height(), 14000u);
}

// A file whose reads fail from failAt on, as on a damaged disk.
class FailingSource final : public codecs::ByteSource {
  public:
    FailingSource(std::span<const std::uint8_t> bytes, std::uint64_t failAt)
        : bytes_(bytes), failAt_(failAt) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::span<const std::uint8_t> bytes() const override { return bytes_.bytes(); }
    std::optional<std::size_t> readAt(std::uint64_t offset,
                                      std::span<std::uint8_t> out) const noexcept override {
        if (offset + out.size() > failAt_ && offset < bytes_.size()) {
            errno = EIO;
            return std::nullopt;
        }
        return bytes_.readAt(offset, out);
    }

  private:
    codecs::MemoryBytes bytes_;
    std::uint64_t failAt_;
};

// Skipping rows up to the last one reads the data that reading them would (libjpeg on its own
// stops reading when told to skip to the bottom), so a file that cannot be read to its end
// raises either way.
TEST(JpegDecoder, SkippingToTheLastRowReadsItsData) {
    const auto bytes = encodeJpeg(256, 512, [](std::uint32_t x, std::uint32_t y) {
        const auto v = static_cast<std::uint8_t>((x * 7919u) ^ (y * 104729u) ^ (x * y));
        return std::array<std::uint8_t, 3>{v, static_cast<std::uint8_t>(v * 3), 7};
    });
    ASSERT_GT(bytes.size(), 128'000u);  // beyond the decoder's first reads
    const FailingSource failing(bytes, bytes.size() - 16);
    const codecs::MemoryBytes intact(bytes);
    std::vector<std::uint8_t> row(256 * 3);
    struct Case {
        const char* what;
        std::function<void(codecs::RowDecoder&)> walk;
    };
    const Case cases[] = {{"every row read",
                           [](codecs::RowDecoder& d) {
                               decodeAll(d);
                           }},
                          {"every row skipped",
                           [](codecs::RowDecoder& d) {
                               d.skipRows(d.height());
                           }},
                          {"a row read, then the rest skipped", [&row](codecs::RowDecoder& d) {
                               d.skipRows(100);
                               d.readRow(row);
                               d.skipRows(d.height() - 101);
                           }}};
    for (const Case& c : cases) {
        EXPECT_NO_THROW(c.walk(*openJpeg(intact))) << c.what;
        EXPECT_THROW(c.walk(*openJpeg(failing)), DecodeError) << c.what;
    }
}

}  // namespace
}  // namespace vistrel::testing
