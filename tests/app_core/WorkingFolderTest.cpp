#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "app/core/WorkingFolder.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

class WorkingFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vistrel-folder-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        temp_ = root_ + "/temp/";
    }
    void TearDown() override { fs::remove_all(root_); }

    std::set<std::string> Entries(const std::string& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::string root_;
    std::string temp_;
    int pauses_ = 0;
};

TEST_F(WorkingFolderTest, FolderIsEmptiedWithoutFollowingLinks) {
    fs::create_directories(temp_ + "a/b");
    std::ofstream(temp_ + "a/b/old.jpg") << "old";
    fs::create_directories(root_ + "/kept");
    std::ofstream(root_ + "/kept/file") << "keep";
    fs::create_directory_symlink(root_ + "/kept", temp_ + "a/link");
    PrepareTempDir(temp_, [this] {
        ++pauses_;
    });
    EXPECT_TRUE(fs::is_directory(temp_));
    EXPECT_TRUE(Entries(temp_).empty());
    EXPECT_EQ(Entries(root_ + "/kept"), std::set<std::string>{"file"});
    EXPECT_EQ(pauses_, 0);
}

TEST_F(WorkingFolderTest, LinkNamedTempIsRemovedItself) {
    fs::create_directories(root_ + "/target");
    std::ofstream(root_ + "/target/file") << "keep";
    fs::create_directory_symlink(root_ + "/target", root_ + "/temp");
    PrepareTempDir(temp_, [this] {
        ++pauses_;
    });
    EXPECT_FALSE(fs::is_symlink(root_ + "/temp"));
    EXPECT_TRUE(fs::is_directory(temp_));
    EXPECT_EQ(Entries(root_ + "/target"), std::set<std::string>{"file"});
}

TEST_F(WorkingFolderTest, MissingParentsAreCreated) {
    temp_ = root_ + "/x/y/temp/";
    PrepareTempDir(temp_, [this] {
        ++pauses_;
    });
    EXPECT_TRUE(fs::is_directory(temp_));
}

TEST_F(WorkingFolderTest, FileInTheWayGivesUpAfterRetrying) {
    std::ofstream(root_ + "/temp") << "in the way";
    EXPECT_THROW(PrepareTempDir(temp_,
                                [this] {
                                    ++pauses_;
                                }),
                 std::runtime_error);
    EXPECT_GT(pauses_, 0);
    EXPECT_TRUE(fs::is_regular_file(root_ + "/temp"));
}

}  // namespace
}  // namespace vistrel::app
