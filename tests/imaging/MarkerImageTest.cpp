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

// A link planted at the marker's name is replaced, never written through.
TEST(CreateMarkerImage, ReplacesALinkWithoutWritingThroughIt) {
    testing::TempDir folder;
    const std::string victim = folder.path() + "victim";
    support::writeFile(victim, std::vector<std::uint8_t>{'m', 'i', 'n', 'e'});
    std::filesystem::create_symlink(victim, folder.path() + "version.jpg");
    CreateMarkerImage(3, 1, folder.path() + "version.jpg");
    EXPECT_EQ(support::readFile(victim), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_FALSE(std::filesystem::is_symlink(folder.path() + "version.jpg"));
    EXPECT_EQ(testing::decodeJpegFile(folder.path() + "version.jpg").width, 3U);
    // No temporary file is left beside it.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"version.jpg", "victim"}));
}

TEST(CreateMarkerImage, RaisesWhenTheFileCannotBeCreated) {
    EXPECT_THROW(CreateMarkerImage(1, 1, "/nonexistent-folder/success.jpg"), std::exception);
}

}  // namespace
}  // namespace vistrel::imaging
