#include <gtest/gtest.h>

#include <filesystem>

#include "TestImages.h"
#include "imaging/MarkerImage.h"
#include "tests/support/Files.h"

// Linux only: MinGW's std::filesystem makes no symbolic links, and Windows lets only privileged
// users make them.
namespace vistrel::imaging {
namespace {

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

}  // namespace
}  // namespace vistrel::imaging
