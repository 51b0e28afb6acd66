#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <random>
#include <sstream>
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

// Binary Netpbm (P4, P5, P6 with maxval 255) as RGB.
Picture readNetpbm(const std::filesystem::path& path) {
    const Bytes file = readFile(path);
    std::istringstream header(std::string(file.begin(), file.end()));
    std::string magic;
    unsigned width = 0;
    unsigned height = 0;
    unsigned maxValue = 1;
    header >> magic >> width >> height;
    if (magic != "P4") {
        header >> maxValue;
    }
    header.get();
    std::size_t at = static_cast<std::size_t>(header.tellg());
    Picture picture{width, height, {}};
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            if (magic == "P6") {
                picture.rgb.insert(picture.rgb.end(), file.begin() + static_cast<long>(at),
                                   file.begin() + static_cast<long>(at + 3));
                at += 3;
            } else if (magic == "P5") {
                picture.rgb.insert(picture.rgb.end(), 3, file[at++]);
            } else {
                const std::size_t rowStart = at + y * ((width + 7) / 8);
                const bool black = ((file[rowStart + x / 8] >> (7 - x % 8)) & 1) != 0;
                picture.rgb.insert(picture.rgb.end(), 3, black ? 0 : 255);
            }
        }
    }
    return picture;
}

// A reference PNG whose samples are premultiplied by their alpha (as the TIFF it stands for says),
// flattened onto white accordingly.
Picture premultipliedPngOnWhite(const std::filesystem::path& path) {
    const support::RgbaSamples samples = support::readPngRgba(path);
    const Bytes& rgba = samples.rgba;
    Picture picture{samples.width, samples.height, {}};
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            picture.rgb.push_back(
                static_cast<std::uint8_t>(std::min(255, rgba[i + c] + 255 - rgba[i + 3])));
        }
    }
    return picture;
}

struct ReferenceCase {
    std::string tiff;
    std::string reference;
    bool premultiplied = false;  // the TIFF's alpha is associated; the reference holds its samples
};

Picture reference(const ReferenceCase& c) {
    const auto path = dataPath("tiff/" + c.reference);
    if (c.premultiplied) {
        return premultipliedPngOnWhite(path);
    }
    return path.extension() == ".png" ? decodeAll(&openPng, readFile(path)) : readNetpbm(path);
}

class TiffReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(TiffReference, MatchesTheReference) {
    const Picture actual = decodeAll(&openTiff, readFile(dataPath("tiff/" + GetParam().tiff)));
    EXPECT_EQ(compare(actual, reference(GetParam()), 1), "");
}

INSTANTIATE_TEST_SUITE_P(
    Suite, TiffReference,
    ::testing::Values(
        ReferenceCase{"image-tiff/minisblack-1c-8b.tiff", "image-tiff/minisblack-1c-8b.pgm"},
        ReferenceCase{"image-tiff/miniswhite-1c-1b.tiff", "image-tiff/miniswhite-1c-1b.pbm"},
        ReferenceCase{"image-tiff/rgb-3c-8b.tiff", "image-tiff/rgb-3c-8b.ppm"},
        ReferenceCase{"image-rs/images/hpredict.tiff", "image-rs/reference/hpredict.tiff.png",
                      true},
        ReferenceCase{"image-rs/images/hpredict_packbits.tiff",
                      "image-rs/reference/hpredict_packbits.tiff.png", true},
        ReferenceCase{"image-rs/images/rgb-3c-16b.tiff", "image-rs/reference/rgb-3c-16b.tiff.png"},
        ReferenceCase{"image-rs/images/l1.tiff", "image-rs/reference/l1.tiff.png"},
        ReferenceCase{"image-rs/images/fax4.tiff", "image-rs/reference/fax4.tiff.png"}),
    [](const auto& info) {
        std::string name = std::filesystem::path(info.param.tiff).stem().string();
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Files of one group hold the same picture in different layouts (compression, strips, tiles,
// planes, byte order, pages): each must decode like the group's first.
struct LayoutGroup {
    std::string name;
    std::vector<std::string> files;
};

class TiffLayouts : public ::testing::TestWithParam<LayoutGroup> {};

TEST_P(TiffLayouts, DecodeAlike) {
    const auto& files = GetParam().files;
    const Picture first = decodeAll(&openTiff, readFile(dataPath("tiff/" + files[0])));
    for (std::size_t i = 1; i < files.size(); ++i) {
        const Bytes file = readFile(dataPath("tiff/" + files[i]));
        EXPECT_EQ(compare(decodeAll(&openTiff, file), first, 0), "") << files[i];
        EXPECT_EQ(compareSkipping(&openTiff, file), "") << files[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Suite, TiffLayouts,
    ::testing::Values(LayoutGroup{"grey8",
                                  {"image-tiff/seq/seq-1c-8b-bigendian-20f3db0c.tiff",
                                   "image-tiff/seq/seq-1c-8b-bigtiff-20f3db0c.tiff",
                                   "image-tiff/seq/seq-1c-8b-deflate-20f3db0c.tiff",
                                   "image-tiff/seq/seq-1c-8b-lzw-20f3db0c.tiff",
                                   "image-tiff/seq/seq-1c-8b-lzw-hpredict-20f3db0c.tiff",
                                   "image-tiff/seq/seq-1c-8b-multipage-adeefdcc.tiff",
                                   "image-tiff/seq/seq-1c-8b-multistrip-20f3db0c.tiff",
                                   "image-tiff/seq/seq-1c-8b-packbits-20f3db0c.tiff",
                                   "image-tiff/seq/seq-1c-8b-tiled-20f3db0c.tiff",
                                   "image-tiff/seq/seq-1c-8b-tiled-bigtiff-20f3db0c.tiff",
                                   "image-tiff/seq/seq-1c-8b-tiled-deflate-20f3db0c.tiff",
                                   "image-tiff/seq/seq-1c-8b-tiled-lzw-20f3db0c.tiff"}},
                      LayoutGroup{"rgb8",
                                  {"image-tiff/seq/seq-3c-8b-bigendian-8743c999.tiff",
                                   "image-tiff/seq/seq-3c-8b-lzw-8743c999.tiff",
                                   "image-tiff/seq/seq-3c-8b-multistrip-8743c999.tiff",
                                   "image-tiff/seq/seq-3c-8b-tiled-8743c999.tiff"}},
                      LayoutGroup{"bilevel",
                                  {"image-tiff/seq/seq-1c-1b-71f6a21a.tiff",
                                   "image-tiff/seq/seq-1c-1b-fax3-71f6a21a.tiff",
                                   "image-tiff/seq/seq-1c-1b-fax3-fillbits-71f6a21a.tiff",
                                   "image-tiff/seq/seq-1c-1b-fax3-lsb-71f6a21a.tiff",
                                   "image-tiff/seq/seq-1c-1b-miniswhite-71f6a21a.tiff"}},
                      LayoutGroup{"planar8",
                                  {"libtiffpic/depth/flower-rgb-contig-08.tif",
                                   "libtiffpic/depth/flower-rgb-planar-08.tif"}},
                      LayoutGroup{"planar16",
                                  {"libtiffpic/depth/flower-rgb-contig-16.tif",
                                   "libtiffpic/depth/flower-rgb-planar-16.tif"}},
                      LayoutGroup{"cmyk",
                                  {"libtiffpic/depth/flower-separated-contig-08.tif",
                                   "libtiffpic/depth/flower-separated-planar-08.tif"}}),
    [](const auto& info) {
        return info.param.name;
    });

// A page to write with libtiff: 8-bit samples, rows top to bottom as stored.
struct Page {
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t samples;  // 1, 3 or 4
    std::uint16_t alpha;    // EXTRASAMPLE_* of a fourth sample, or 0 for none
    std::uint16_t compression;
    std::uint16_t orientation;
    Bytes pixels;
};

// A file name of this run's own in the temporary folder: runs of other builds may go on beside it.
std::filesystem::path scratchPath(const std::string& prefix) {
    static std::mt19937_64 random(std::random_device{}());
    return std::filesystem::path(::testing::TempDir()) /
           (prefix + std::to_string(random()) + ".tif");
}

Bytes writeTiff(const std::vector<Page>& pages, std::uint32_t rowsPerStrip = 1,
                std::uint16_t fillOrder = FILLORDER_MSB2LSB) {
    const auto path = scratchPath("vistrel_tiff_");
    TIFF* tif = TIFFOpen(path.string().c_str(), "w");
    if (tif == nullptr) {
        throw std::runtime_error("cannot write " + path.string());
    }
    for (const Page& page : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samples);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     page.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, page.orientation);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        TIFFSetField(tif, TIFFTAG_FILLORDER, fillOrder);
        if (page.alpha != 0) {
            const std::uint16_t extra[] = {page.alpha};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        const std::size_t rowBytes = std::size_t{page.width} * page.samples;
        Bytes row(rowBytes);
        for (std::uint32_t y = 0; y < page.height; ++y) {
            std::copy_n(page.pixels.begin() + static_cast<long>(y * rowBytes), rowBytes,
                        row.begin());
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    Bytes bytes = readFile(path);
    std::filesystem::remove(path);
    return bytes;
}

const Bytes kRgbGrid{255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};  // red green / blue black

struct OrientationCase {
    std::uint16_t orientation;
    std::uint16_t compression;  // none is copied straight from the file, LZW goes through RGBA
};

class TiffOrientation : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(TiffOrientation, RowsComeAsStored) {
    const Bytes file =
        writeTiff({Page{2, 2, 3, 0, GetParam().compression, GetParam().orientation, kRgbGrid}});
    EXPECT_EQ(compare(decodeAll(&openTiff, file), Picture{2, 2, kRgbGrid}, 0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffOrientation,
                         ::testing::Values(OrientationCase{ORIENTATION_TOPLEFT, COMPRESSION_NONE},
                                           OrientationCase{ORIENTATION_BOTRIGHT, COMPRESSION_NONE},
                                           OrientationCase{ORIENTATION_BOTLEFT, COMPRESSION_LZW},
                                           OrientationCase{ORIENTATION_BOTRIGHT, COMPRESSION_LZW},
                                           OrientationCase{ORIENTATION_RIGHTTOP, COMPRESSION_LZW},
                                           OrientationCase{ORIENTATION_LEFTBOT, COMPRESSION_LZW}),
                         [](const auto& info) {
                             return "orientation" + std::to_string(info.param.orientation) +
                                    "_compression" + std::to_string(info.param.compression);
                         });

TEST(TiffDecoder, AlphaIsBlendedOntoWhite) {
    // Straight colours with alpha 255, 128 and 0.
    const Bytes straight{10, 100, 200, 255, 200, 100, 0, 128, 50, 60, 70, 0};
    Bytes premultiplied;
    for (std::size_t i = 0; i < straight.size(); i += 4) {
        const unsigned a = straight[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            premultiplied.push_back(static_cast<std::uint8_t>((straight[i + c] * a + 127) / 255));
        }
        premultiplied.push_back(static_cast<std::uint8_t>(a));
    }
    const Picture expected{3, 1, flattenOntoWhite(straight)};
    for (const auto& [alpha, samples] : {std::pair{EXTRASAMPLE_UNASSALPHA, straight},
                                         std::pair{EXTRASAMPLE_ASSOCALPHA, premultiplied}}) {
        for (const std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
            const Bytes file = writeTiff({Page{3, 1, 4, static_cast<std::uint16_t>(alpha),
                                               compression, ORIENTATION_TOPLEFT, samples}});
            EXPECT_EQ(compare(decodeAll(&openTiff, file), expected, 1), "")
                << "alpha kind " << alpha << ", compression " << compression;
        }
    }
}

TEST(TiffDecoder, OnlyTheFirstPageIsRead) {
    const Bytes red{255, 0, 0, 255, 0, 0};
    const Bytes blue{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255};
    const Bytes file = writeTiff({Page{2, 1, 3, 0, COMPRESSION_NONE, ORIENTATION_TOPLEFT, red},
                                  Page{2, 2, 3, 0, COMPRESSION_NONE, ORIENTATION_TOPLEFT, blue}});
    EXPECT_EQ(compare(decodeAll(&openTiff, file), Picture{2, 1, red}, 0), "");
}

TEST(TiffDecoder, SkippedRowsDoNotChangeTheRowsRead) {
    Bytes grey(7 * 9);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        grey[i] = static_cast<std::uint8_t>(i * 3);
    }
    for (const std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
        const Bytes file = writeTiff({Page{7, 9, 1, 0, compression, ORIENTATION_TOPLEFT, grey}});
        EXPECT_EQ(compareSkipping(&openTiff, file), "") << compression;
    }
    EXPECT_EQ(compareSkipping(&openTiff, readFile(dataPath("tiff/image-tiff/rgb-3c-8b.tiff"))), "");
}

TEST(TiffDecoder, BadFilesRaise) {
    const Bytes uncompressed = readFile(dataPath("tiff/image-tiff/rgb-3c-8b.tiff"));
    const Bytes lzw = readFile(dataPath("tiff/image-tiff/seq/seq-3c-8b-lzw-8743c999.tiff"));
    const Bytes tiled = readFile(dataPath("tiff/image-tiff/seq/seq-1c-8b-tiled-20f3db0c.tiff"));
    const auto cut = [](const Bytes& file, std::size_t keep) {
        return Bytes(file.begin(), file.begin() + static_cast<long>(keep));
    };
    const std::vector<std::pair<std::string, Bytes>> cases{
        {"header only", cut(uncompressed, 8)},
        {"uncompressed strips cut", cut(uncompressed, uncompressed.size() / 2)},
        {"LZW strips cut", cut(lzw, 200)},
        {"tiles cut", cut(tiled, 300)},
        {"not a TIFF", Bytes{'I', 'I', 42, 0, 0xff, 0xff, 0xff, 0x7f}},
        {"float samples", readFile(dataPath("tiff/image-tiff/random-fp16.tiff"))}};
    for (const auto& [what, file] : cases) {
        EXPECT_THROW(decodeAll(&openTiff, file), DecodeError) << what;
    }
}

// libtiff's own RGBA reader over the file, flattened onto white: what any layout of an opaque
// 8-bit picture must decode to, sample for sample.
Picture libtiffRgba(const Bytes& file) {
    const auto path = scratchPath("vistrel_rgba_");
    support::writeFile(path, file);
    TIFF* tif = TIFFOpen(path.string().c_str(), "r");
    // Removed once closed: Windows keeps a file that is open from being removed.
    struct Remover {
        std::filesystem::path path;
        ~Remover() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } remover{path};
    if (tif == nullptr) {
        throw std::runtime_error("libtiff cannot open the file");
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    const int read =
        TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    if (read != 1) {
        throw std::runtime_error("libtiff cannot read the pixels");
    }
    Bytes rgba;
    for (const std::uint32_t p : raster) {
        rgba.insert(
            rgba.end(),
            {static_cast<std::uint8_t>(TIFFGetR(p)), static_cast<std::uint8_t>(TIFFGetG(p)),
             static_cast<std::uint8_t>(TIFFGetB(p)), static_cast<std::uint8_t>(TIFFGetA(p))});
    }
    return Picture{width, height, flattenOntoWhite(rgba)};
}

Bytes gradient(std::size_t count) {
    Bytes samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
    }
    return samples;
}

// Uncompressed 8-bit RGB and grey rows are copied straight from the file; they must be the very
// samples of libtiff's RGBA reader, whatever the strips, byte order or bit order.
TEST(TiffDecoder, UncompressedRowsMatchLibtiffsRgbaReader) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const char* name : {"image-tiff/rgb-3c-8b.tiff", "image-tiff/minisblack-1c-8b.tiff",
                             "image-tiff/seq/seq-3c-8b-multistrip-8743c999.tiff",
                             "image-tiff/seq/seq-1c-8b-multistrip-20f3db0c.tiff",
                             "image-tiff/seq/seq-3c-8b-bigendian-8743c999.tiff",
                             "libtiffpic/depth/flower-rgb-contig-08.tif"}) {
        files.emplace_back(name, readFile(dataPath(std::string("tiff/") + name)));
    }
    const auto page = [](std::uint16_t samples) {
        return Page{
            5, 7, samples, 0, COMPRESSION_NONE, ORIENTATION_TOPLEFT, gradient(5 * 7 * samples)};
    };
    files.emplace_back("rgb, 3 rows per strip", writeTiff({page(3)}, 3));
    files.emplace_back("rgb, one strip", writeTiff({page(3)}, 7));
    files.emplace_back("grey, 2 rows per strip", writeTiff({page(1)}, 2));
    files.emplace_back("rgb, lsb first", writeTiff({page(3)}, 3, FILLORDER_LSB2MSB));
    files.emplace_back("grey, lsb first", writeTiff({page(1)}, 1, FILLORDER_LSB2MSB));
    for (const auto& [what, file] : files) {
        EXPECT_EQ(compare(decodeAll(&openTiff, file), libtiffRgba(file), 0), "") << what;
        EXPECT_EQ(compareSkipping(&openTiff, file), "") << what;
    }
}

// Sets element index of a classic little-endian TIFF's first-directory array tag (SHORT or LONG).
void patchArrayTag(Bytes& file, std::uint16_t tag, std::size_t index, std::uint32_t value) {
    const auto u16 = [&](std::size_t at) {
        return std::uint32_t{file.at(at)} | file.at(at + 1) << 8;
    };
    const auto u32 = [&](std::size_t at) {
        return u16(at) | u16(at + 2) << 16;
    };
    ASSERT_EQ(file.at(0), 'I');
    const std::size_t directory = u32(4);
    for (std::size_t entry = directory + 2; entry < directory + 2 + 12 * u16(directory);
         entry += 12) {
        if (u16(entry) != tag) {
            continue;
        }
        const std::size_t size = u16(entry + 2) == TIFF_SHORT ? 2 : 4;
        const std::size_t count = u32(entry + 4);
        ASSERT_LT(index, count);
        std::size_t at = count * size <= 4 ? entry + 8 : u32(entry + 8);
        at += index * size;
        for (std::size_t i = 0; i < size; ++i) {
            file.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return;
    }
    FAIL() << "tag " << tag << " missing";
}

TEST(TiffDecoder, StripsOutsideTheFileRaise) {
    // 4 × 6 RGB in three strips of two rows of 12 bytes. (libtiff itself mends byte counts of the
    // first two strips that disagree, so only the last one's are damaged.)
    const Bytes good = writeTiff(
        {Page{4, 6, 3, 0, COMPRESSION_NONE, ORIENTATION_TOPLEFT, gradient(4 * 6 * 3)}}, 2);
    ASSERT_EQ(compare(decodeAll(&openTiff, good), libtiffRgba(good), 0), "");
    const auto size = static_cast<std::uint32_t>(good.size());
    struct Case {
        const char* what;
        std::uint16_t tag;
        std::size_t strip;
        std::uint32_t value;
    };
    for (const Case& c :
         {Case{"offset past the end", TIFFTAG_STRIPOFFSETS, 1, size + 100},
          Case{"strip running past the end", TIFFTAG_STRIPOFFSETS, 2, size - 10},
          Case{"offset near 4 GB", TIFFTAG_STRIPOFFSETS, 1, 0xfffffff0u},
          Case{"byte count shorter than a row", TIFFTAG_STRIPBYTECOUNTS, 2, 11},
          Case{"byte count covering one row of two", TIFFTAG_STRIPBYTECOUNTS, 2, 12 + 11}}) {
        Bytes file = good;
        patchArrayTag(file, c.tag, c.strip, c.value);
        EXPECT_THROW(decodeAll(&openTiff, file), DecodeError) << c.what;
    }
}

}  // namespace
}  // namespace vistrel::codecs::test
