#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PathChecksFixture.h"
#include "app/core/PathChecks.h"

// The path checks' Linux facts: symbolic links and FIFOs.
namespace vistrel::app {

namespace fs = std::filesystem;

// A link is followed to what it names, yet a dangling one is still something; a FIFO is never
// read as a photo (it would block).
std::vector<test::EntryCase> test::SystemEntries(const std::string& root) {
    fs::create_symlink(root + "/photo.jpg", root + "/link.jpg");
    fs::create_symlink(root + "/gone.jpg", root + "/dangling.jpg");
    EXPECT_EQ(::mkfifo((root + "/pipe.jpg").c_str(), 0644), 0);
    return {{"link.jpg", true, false}, {"dangling.jpg", false, false}, {"pipe.jpg", false, false}};
}

std::vector<std::string> test::Spellings(const std::string& path) {
    return {path};
}

namespace {

using namespace test;  // the fixture

TEST_F(PathChecksTest, FolderIsTheSameThroughALink) {
    fs::create_directory_symlink(root_ + "/folder", root_ + "/folder-link");
    ASSERT_TRUE(FolderIdOf(root_ + "/folder"));
    EXPECT_EQ(FolderIdOf(root_ + "/folder-link"), FolderIdOf(root_ + "/folder"));
    EXPECT_EQ(ContainingFolderIdOf(root_ + "/folder-link/x.jpg"), FolderIdOf(root_ + "/folder"));
}

}  // namespace
}  // namespace vistrel::app
