#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/AllowedFolders.h"
#include "tests/support/TempFolder.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

// Linux only: the cases are made of symbolic links, which MinGW's std::filesystem cannot make and
// Windows lets only privileged users make.
// base/allowed/sub, base/allowed-2 (shares the name's start), base/outside, a link from inside
// allowed to outside, one from outside into allowed, and base/root-link naming allowed.
class AllowedFoldersTest : public testing::Test {
  protected:
    void SetUp() override {
        base_ = support::makeTempFolder("vistrel-allowed-");
        fs::create_directories(base_ + "/allowed/sub");
        fs::create_directories(base_ + "/allowed-2");
        fs::create_directories(base_ + "/outside");
        fs::create_directory_symlink(base_ + "/outside", base_ + "/allowed/link-out");
        fs::create_directory_symlink(base_ + "/allowed/sub", base_ + "/outside/link-in");
        fs::create_directory_symlink(base_ + "/allowed", base_ + "/root-link");
    }
    void TearDown() override { fs::remove_all(base_); }

    std::string base_;
};

TEST_F(AllowedFoldersTest, OnlyTheRootsAndWhatIsBelowThemInRealPaths) {
    const TAllowedFolders folders({base_ + "/allowed/"});
    struct Row {
        std::string folder;  // below base_
        bool allowed;
    };
    const std::vector<Row> rows = {
        {"/allowed", true},
        {"/allowed/", true},
        {"/allowed/sub", true},
        {"/allowed/./sub/", true},
        {"/allowed/sub/..", true},
        // Only a folder that opens is vouched for: text after a missing part is no path the
        // system would take ("not-yet/../link-out" is the link, were it written without).
        {"/allowed/not-yet/deeper", false},
        {"/allowed/not-yet/../link-out", false},
        {"/allowed/not-yet/../sub", false},
        {"/outside/link-in", true},  // a link whose target is inside
        {"/root-link/sub", true},
        {"/allowed/..", false},
        {"/allowed/sub/../../outside", false},
        {"/allowed/not-yet/../../outside", false},
        {"/allowed/link-out", false},
        {"/allowed/link-out/", false},
        {"/allowed/link-out/deeper", false},
        {"/allowed-2", false},
        {"/outside", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(folders.Allows(base_ + row.folder), row.allowed);
    }
    EXPECT_FALSE(folders.Allows(""));
    EXPECT_FALSE(folders.Allows("/"));
}

TEST_F(AllowedFoldersTest, RootGivenThroughALinkOrRelativeFolderResolves) {
    const TAllowedFolders folders({base_ + "/root-link"});
    EXPECT_TRUE(folders.Allows(base_ + "/allowed/sub"));
    EXPECT_FALSE(folders.Allows(base_ + "/outside"));
    const fs::path before = fs::current_path();
    fs::current_path(base_);
    EXPECT_TRUE(folders.Allows("allowed/sub"));
    EXPECT_FALSE(folders.Allows("outside"));
    fs::current_path(before);
}

// What a watch holds: the real folder, so that a link pointed elsewhere later does not move it.
TEST_F(AllowedFoldersTest, ResolveGivesTheRealFolderOfAnAllowedOne) {
    const TAllowedFolders folders({base_ + "/allowed"});
    const std::string real = fs::canonical(base_).string();
    EXPECT_EQ(folders.Resolve(base_ + "/outside/link-in"), real + "/allowed/sub");
    EXPECT_EQ(folders.Resolve(base_ + "/root-link/sub/"), real + "/allowed/sub");
    EXPECT_EQ(folders.Resolve(base_ + "/allowed/./sub/.."), real + "/allowed");
    EXPECT_EQ(folders.Resolve(base_ + "/allowed/link-out"), std::nullopt);
    EXPECT_EQ(folders.Resolve(""), std::nullopt);
    EXPECT_EQ(TAllowedFolders({"/"}).Resolve("/"), "/");
}

// Asked of a file's real path as the system names its open descriptor.
TEST_F(AllowedFoldersTest, HoldsOnlyRealPathsInsideTheRoots) {
    const std::string real = fs::canonical(base_).string();
    const TAllowedFolders folders({base_ + "/root-link"});
    EXPECT_TRUE(folders.Holds(real + "/allowed/photo.jpg"));
    EXPECT_TRUE(folders.Holds(real + "/allowed/sub/photo.jpg"));
    EXPECT_FALSE(folders.Holds(real + "/outside/photo.jpg"));
    EXPECT_FALSE(folders.Holds(real + "/allowed-2/photo.jpg"));
    EXPECT_FALSE(folders.Holds(real + "/allowed/../outside/photo.jpg"));
    EXPECT_FALSE(folders.Holds("allowed/photo.jpg"));
    EXPECT_TRUE(TAllowedFolders().Holds("/anywhere/photo.jpg"));
}

TEST_F(AllowedFoldersTest, SeveralRootsAndNoRoots) {
    const TAllowedFolders two({base_ + "/allowed/sub", base_ + "/outside"});
    fs::create_directory(base_ + "/outside/x");
    EXPECT_TRUE(two.Limited());
    EXPECT_TRUE(two.Allows(base_ + "/outside/x"));
    EXPECT_TRUE(two.Allows(base_ + "/allowed/sub"));
    EXPECT_FALSE(two.Allows(base_ + "/allowed"));

    const TAllowedFolders none;
    EXPECT_FALSE(none.Limited());
    EXPECT_TRUE(none.Allows("/"));
    EXPECT_TRUE(none.Allows(""));
}

// What Windows reads as a share, a device or a drive's current folder is a name like any other
// here: folders may be called so, and a limit does not close them.
TEST_F(AllowedFoldersTest, WindowsFormsAreOrdinaryNames) {
    const TAllowedFolders folders({base_ + "/allowed"}, true);
    for (const std::string name : {R"(\\host\share)", "NUL", "C:Camera", "a:b", "COM1.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(folders.MayReach(name));
        // Opened before it is allowed: the folder must be there.
        fs::create_directories(base_ + "/allowed/" + name);
        EXPECT_TRUE(folders.Allows(base_ + "/allowed/" + name));
    }
}

}  // namespace
}  // namespace vistrel::app
