#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "WorkingFolderFixture.h"
#include "app/core/WorkingFolder.h"

// The working folder's Linux facts: modes, owners, the sticky bit, symbolic links.
namespace vistrel::app {
namespace {

namespace fs = std::filesystem;
using namespace test;  // the fixture

// The user and group that no file of the test belongs to.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

mode_t Mode(const std::string& path) {
    struct stat info = {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::string Read(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Links in temp/ are removed (own names) or kept, never followed.
TEST_F(WorkingFolderTest, LinksAreNeverFollowed) {
    Prepare();
    fs::create_directories(root_ + "/kept");
    std::ofstream(root_ + "/kept/file") << "keep";
    std::ofstream(root_ + "/victim") << "victim";
    fs::create_directory_symlink(root_ + "/kept", temp_ + "link");
    fs::create_symlink(root_ + "/victim", temp_ + "20240101-120000002.jpg");

    const std::vector<std::string> kept = Prepare();
    EXPECT_EQ(Entries(temp_), std::set<std::string>{"link"});
    EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()), std::set<std::string>{"link"});
    EXPECT_EQ(Entries(root_ + "/kept"), std::set<std::string>{"file"});
    EXPECT_EQ(Read(root_ + "/victim"), "victim");
}

TEST_F(WorkingFolderTest, LinkNamedTempIsRemovedItself) {
    fs::create_directories(root_ + "/target");
    std::ofstream(root_ + "/target/file") << "keep";
    fs::create_directory_symlink(root_ + "/target", root_ + "/temp");
    Prepare();
    EXPECT_FALSE(fs::is_symlink(root_ + "/temp"));
    EXPECT_TRUE(fs::is_directory(temp_));
    EXPECT_EQ(Entries(root_ + "/target"), std::set<std::string>{"file"});
}

// /tmp itself: writable by all, with the sticky bit that keeps others from renaming our temp/.
TEST_F(WorkingFolderTest, SharedFolderWithStickyBitServes) {
    ASSERT_EQ(::chmod(root_.c_str(), 01777), 0);
    EXPECT_NO_THROW(Prepare());
    EXPECT_EQ(Mode(temp_) & 0077, 0U);
}

// In a folder a group may write, another user renames temp/ away and puts a folder of their own in
// its place, with the markers' names linked to the victim's files. Nothing is written, opened or
// removed there: the folder is refused (said once) until it can be made again.
TEST_F(WorkingFolderTest, FolderSwappedWhileRunningIsNeverUsed) {
    TWorkingFolder folder(temp_);
    folder.Prepare([] {});
    const auto held = folder.Use().folder;
    std::ofstream(root_ + "/victim") << "victim";
    fs::rename(root_ + "/temp", root_ + "/renamed");
    fs::create_directory(temp_);
    ASSERT_EQ(::chmod(temp_.c_str(), 0777), 0);  // not this user's alone: as another user's
    fs::create_symlink(root_ + "/victim", temp_ + "success.jpg");

    EXPECT_FALSE(held->atItsPath());
    const auto refused = folder.Use();
    EXPECT_FALSE(refused.folder->held());
    EXPECT_TRUE(refused.unsafe);
    EXPECT_NE(refused.refusal.find("writable by others"), std::string::npos) << refused.refusal;
    const auto again = folder.Use();
    EXPECT_FALSE(again.folder->held());
    EXPECT_EQ(again.refusal, "");  // told once
    EXPECT_FALSE(again.folder->removeFile("success.jpg"));
    EXPECT_EQ(Entries(temp_), std::set<std::string>{"success.jpg"});
    std::ifstream victim(root_ + "/victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "victim");

    // Once the other folder has gone, the next use makes a new one of this user's.
    fs::remove_all(temp_);
    const auto remade = folder.Use();
    EXPECT_TRUE(remade.remade);
    EXPECT_TRUE(remade.folder->held());
    EXPECT_EQ(Mode(temp_) & 0077, 0U);
}

}  // namespace

testing::AssertionResult test::ForThisUserOnly(const std::string& folder) {
    const mode_t mode = Mode(folder);
    if (mode == 0700) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "mode " << std::oct << mode;
}

test::CreationMaskCleared::CreationMaskCleared() : saved_(::umask(0)) {}

test::CreationMaskCleared::~CreationMaskCleared() {
    ::umask(static_cast<mode_t>(saved_));
}

// temp/ (or the data folder) changed the way another user could; a version.jpg planted as a link
// to the victim's file and a swapped photo in it.
std::vector<test::UnsafeCase> test::UnsafeCases() {
    // change(data, temp) as root alone can when needsRoot.
    const auto plant = [](std::string why, bool needsRoot,
                          std::function<void(const std::string&, const std::string&)> change) {
        return UnsafeCase{
            why, [why, needsRoot, change](const std::string& data, const std::string& temp) {
                if (needsRoot && ::geteuid() != 0) {
                    std::printf(
                        "skipped \"%s\": only root can give a file to another user "
                        "here\n",
                        why.c_str());
                    return false;
                }
                fs::create_directories(temp);
                std::ofstream(data + "/victim") << "victim";
                fs::create_symlink(data + "/victim", temp + "/version.jpg");
                change(data, temp);
                return true;
            }};
    };
    const auto chmodTo = [](mode_t mode) {
        return [mode](const std::string&, const std::string& temp) {
            ASSERT_EQ(::chmod(temp.c_str(), mode), 0);
        };
    };
    return {
        plant("temp writable by all", false, chmodTo(01777)),
        plant("temp writable by all without sticky bit", false, chmodTo(0777)),
        plant("temp writable by another group", true,
              [](const std::string&, const std::string& temp) {
                  ASSERT_EQ(::chown(temp.c_str(), static_cast<uid_t>(-1), kNoGroup), 0);
                  ASSERT_EQ(::chmod(temp.c_str(), 0770), 0);
              }),
        plant("temp of another user", true,
              [](const std::string&, const std::string& temp) {
                  ASSERT_EQ(::chown(temp.c_str(), kNobody, kNoGroup), 0);
                  ASSERT_EQ(::chmod(temp.c_str(), 0755), 0);
              }),
        plant("data folder writable by all without sticky bit", false,
              [](const std::string& data, const std::string&) {
                  ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
              }),
        plant("data folder of another user", true,
              [](const std::string& data, const std::string&) {
                  ASSERT_EQ(::chown(data.c_str(), kNobody, kNoGroup), 0);
              }),
    };
}

}  // namespace vistrel::app
