#include "imaging/MarkerImage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestImages.h"
#include "tests/support/Files.h"

namespace vistrel::imaging {
namespace {

TEST(CreateMarkerImage, WritesWhiteJpegOfTheSizeReplacingAnyFile) {
    testing::TempDir folder;
    const std::string path = folder.path() + "version.jpg";
    support::writeFile(path, std::vector<std::uint8_t>(5000, 'x'));
    for (const auto& [width, height] : {std::pair{3, 1}, std::pair{1, 1}}) {
        CreateMarkerImage(width, height, path);
        const auto image = testing::decodeJpegFile(path);
        EXPECT_EQ(image.width, std::uint32_t(width));
        EXPECT_EQ(image.height, std::uint32_t(height));
        for (const std::uint8_t value : image.rgb) {
            EXPECT_EQ(value, 255);
        }
        // Quality 90 scales the standard luma table's 16 to 3.
        const auto segments = testing::jpegSegments(support::readFile(path));
        ASSERT_EQ(segments[1].marker, 0xDB);
        EXPECT_EQ(segments[1].payload[1], 3);
    }
}

TEST(CreateMarkerImage, RaisesWhenTheFileCannotBeCreated) {
    EXPECT_THROW(CreateMarkerImage(1, 1, "/nonexistent-folder/success.jpg"), std::exception);
}

// A folder in the marker's place cannot be replaced: the failure leaves the folder as it was and
// no written file beside it.
TEST(CreateMarkerImage, FailureLeavesNoPartialFile) {
    testing::TempDir folder;
    std::filesystem::create_directory(folder.path() + "success.jpg");
    support::writeFile(folder.path() + "success.jpg/kept", std::vector<std::uint8_t>{1});
    EXPECT_THROW(CreateMarkerImage(1, 1, folder.path() + "success.jpg"), std::exception);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"success.jpg"});
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "success.jpg/kept"));
}

}  // namespace
}  // namespace vistrel::imaging
