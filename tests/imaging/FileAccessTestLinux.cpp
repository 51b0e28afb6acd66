#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "TestImages.h"
#include "imaging/FileAccess.h"
#include "imaging/ProcessImage.h"
#include "platform/codecs/RowDecoder.h"
#include "tests/support/Files.h"

namespace vistrel::imaging {
namespace {

// With allowed folders a link inside them may lead to a photo outside: the check is asked of the
// file as opened, before a byte of it is read.
TEST(SourceFile, PlaceIsAskedOfTheOpenedFileNotOfItsName) {
    testing::TempDir folder;
    const std::string real = std::filesystem::canonical(folder.path()).string();
    std::filesystem::create_directories(real + "/inside");
    std::filesystem::create_directories(real + "/outside");
    support::writeFile(real + "/inside/photo", std::vector<std::uint8_t>(100, 1));
    support::writeFile(real + "/outside/photo", std::vector<std::uint8_t>(100, 2));
    std::filesystem::create_symlink("../outside/photo", real + "/inside/link");

    std::vector<std::string> asked;
    const PlaceCheck inside = [&](const std::string& realPath) {
        asked.push_back(realPath);
        return realPath.starts_with(real + "/inside/");
    };
    bool read = false;
    const auto wanted = [&read](auto) {
        return read = true;
    };
    EXPECT_THROW(readSourceFile(real + "/inside/link", wanted, {}, inside), OutsidePlaceError);
    EXPECT_FALSE(read);
    EXPECT_NE(readSourceFile(real + "/inside/photo", wanted, {}, inside), nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{real + "/outside/photo", real + "/inside/photo"}));
    // Without a check links are followed as they always were.
    EXPECT_NE(readSourceFile(real + "/inside/link", wanted), nullptr);
}

void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// An uncompressed 24-bit BMP, which the decoder reads straight from the source's bytes.
std::vector<std::uint8_t> bmp(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> out{'B', 'M'};
    putLittleEndian(out, 54 + stride * height, 4);
    putLittleEndian(out, 0, 4);
    putLittleEndian(out, 54, 4);
    for (const auto& [value, bytes] : {std::pair{40u, 4},
                                       {width, 4},
                                       {height, 4},
                                       {1u, 2},
                                       {24u, 2},
                                       {0u, 4},
                                       {stride * height, 4},
                                       {0u, 4},
                                       {0u, 4},
                                       {0u, 4},
                                       {0u, 4}}) {
        putLittleEndian(out, value, bytes);
    }
    for (std::uint32_t i = 0; i < stride * height; ++i) {
        out.push_back(static_cast<std::uint8_t>(i * 13));
    }
    return out;
}

struct ChangeCase {
    const char* what;
    std::size_t writtenBytes;  // of the whole picture, before the change
    std::size_t changedBytes;  // after it
    bool converts;
};

// A writer may still cut the file short or finish it between our opening it and taking the lease
// (after that it cannot): the size read is the one under the lease, so reads never reach past
// the end of the file (which through the mapping would end the program) and a finished photo is
// read whole.
TEST(SourceFile, SizeIsTakenUnderTheLease) {
    testing::TempDir folder;
    testing::TempDir output;
    const auto picture = bmp(400, 400);
    for (const ChangeCase& c : {ChangeCase{"cut short", picture.size(), 5'000, false},
                                ChangeCase{"finished", 5'000, picture.size(), true}}) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.path() + "photo.bmp";
        support::writeFile(path, std::span(picture).first(c.writtenBytes));
        const auto change = [&] {
            support::writeFile(path, std::span(picture).first(c.changedBytes));
        };
        const auto file = readSourceFile(
            path,
            [](auto) {
                return true;
            },
            SourceFileHooks{.beforeLease = change, .withoutLease = false});
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->size(), c.changedBytes);
        std::string converted;
        if (c.converts) {
            EXPECT_TRUE(convertImage(*file, output.path(), converted));
        } else {
            EXPECT_THROW(convertImage(*file, output.path(), converted), codecs::DecodeError);
        }
    }
}

// Counts what the decoders take from a source.
class CountingSource final : public codecs::ByteSource {
  public:
    explicit CountingSource(const codecs::ByteSource& source) : source_(source) {}
    std::uint64_t size() const override { return source_.size(); }
    bool inPlace() const override { return source_.inPlace(); }
    std::span<const std::uint8_t> bytes() const override {
        askedWhole = true;
        return source_.bytes();
    }
    std::optional<std::size_t> readAt(std::uint64_t offset,
                                      std::span<std::uint8_t> out) const noexcept override {
        const auto got = source_.readAt(offset, out);
        bytesRead += got.value_or(0);
        return got;
    }

    // Decoding on one thread (none of these pictures is split) changes these.
    mutable std::uint64_t bytesRead = 0;
    mutable bool askedWhole = false;

  private:
    const codecs::ByteSource& source_;
};

// The process's resident memory from /proc/self/status: "VmRSS" now, "VmHWM" at its peak.
std::uint64_t residentBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stoull(line.substr(field.size() + 1)) * 1024;
        }
    }
    ADD_FAILURE() << "no " << field << " in /proc/self/status";
    return 0;
}

// Starts the peak over from the current resident memory.
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The file's header segments up to its first scan; with the scan's own header when withScan.
std::vector<std::uint8_t> jpegHead(bool withScan) {
    const auto file = testing::encodeJpeg(400, 400, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x), 60,
                                           static_cast<std::uint8_t>(y)};
    });
    std::size_t at = 2;
    while (file[at + 1] != 0xDA) {
        at += 2 + ((std::size_t{file[at + 2]} << 8) | file[at + 3]);
    }
    if (withScan) {
        at += 2 + ((std::size_t{file[at + 2]} << 8) | file[at + 3]);
    }
    return {file.begin(), file.begin() + static_cast<long>(at)};
}

std::vector<std::uint8_t> pngHead() {
    std::vector<std::uint8_t> head{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const std::vector<std::uint8_t> ihdr{
        0, 0, 0,   13, 'I', 'H', 'D', 'R', 0,    0,    1,    144, 0,
        0, 1, 144, 8,  2,   0,   0,   0,   0x0F, 0xDD, 0xA1, 0x9B};  // 400 × 400 RGB, its CRC
    head.insert(head.end(), ihdr.begin(), ihdr.end());
    return head;
}

// A 400 × 400 grey TIFF, one uncompressed strip, whose directory also holds a private tag of
// a billion bytes (its data lies in the zeros beyond the header).
std::vector<std::uint8_t> tiffHead() {
    std::vector<std::uint8_t> head{'I', 'I', 42, 0};
    putLittleEndian(head, 8, 4);
    const std::uint32_t entries[][4] = {
        {256, 3, 1, 400}, {257, 3, 1, 400},     {258, 3, 1, 8},
        {259, 3, 1, 1},   {262, 3, 1, 1},       {273, 4, 1, 4096},
        {278, 3, 1, 400}, {279, 4, 1, 160'000}, {65000, 1, 1u << 30, 1u << 20}};
    putLittleEndian(head, std::size(entries), 2);
    for (const auto& e : entries) {
        putLittleEndian(head, e[0], 2);
        putLittleEndian(head, e[1], 2);
        putLittleEndian(head, e[2], 4);
        putLittleEndian(head, e[3], 4);
    }
    putLittleEndian(head, 0, 4);
    return head;
}

struct HugeCase {
    const char* what;
    std::vector<std::uint8_t> head;
    bool converts;  // else raises DecodeError
};

// Without a lease (another owner's file, where the program runs as an ordinary user) a file is
// read as under one: by position, never copied whole. A picture's header in front of gigabytes
// of zeros (a sparse file costs no disk) is given up with an error once far more has been read
// than the picture can need, or converted from the little it does need; either way soon, and in
// little memory.
TEST(SourceFile, HugeFileIsReadInBoundedMemoryWithOrWithoutALease) {
    constexpr off_t kFileBytes = off_t{8} << 30;
    constexpr std::uint64_t kMemoryBound = 64 << 20;
    testing::TempDir folder;
    testing::TempDir output;
    const auto bmpHead = bmp(400, 400);
    for (const HugeCase& c :
         {HugeCase{"JPEG tables, no scan", jpegHead(false), false},
          HugeCase{"JPEG scan of zeros", jpegHead(true), true},
          HugeCase{"PNG header", pngHead(), false},
          HugeCase{"GIF screen", {'G', 'I', 'F', '8', '9', 'a', 144, 1, 144, 1}, false},
          HugeCase{"BMP header", {bmpHead.begin(), bmpHead.begin() + 54}, true},
          HugeCase{"TIFF directory", tiffHead(), true}}) {
        const std::string path = folder.path() + "huge";
        support::writeFile(path, c.head);
        ASSERT_EQ(::truncate(path.c_str(), kFileBytes), 0);
        for (const bool withoutLease : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (withoutLease ? ", without a lease" : ", leased"));
            resetPeakResident();
            const std::uint64_t before = residentBytes("VmRSS");
            const auto file = readSourceFile(
                path,
                [](auto) {
                    return true;
                },
                SourceFileHooks{.beforeLease = {}, .withoutLease = withoutLease});
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->size(), static_cast<std::uint64_t>(kFileBytes));
            CountingSource counted(*file);
            std::string converted;
            if (c.converts) {
                EXPECT_TRUE(convertImage(counted, output.path(), converted));
            } else {
                EXPECT_THROW(convertImage(counted, output.path(), converted), codecs::DecodeError);
            }
            EXPECT_FALSE(counted.askedWhole && !file->inPlace());  // mapped, it costs nothing
            EXPECT_LT(counted.bytesRead, kMemoryBound);
            // The conversion allocates little, so this holds under AddressSanitizer too.
            EXPECT_LT(residentBytes("VmHWM") - before, kMemoryBound);
        }
    }
}

}  // namespace
}  // namespace vistrel::imaging
