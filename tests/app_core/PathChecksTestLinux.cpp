#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/PathChecks.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

// Each kind of entry the watched tree may hold, and what the intake is told of it.
TEST(PathChecksTest, EachKindOfEntryIsToldApart) {
    std::string pattern = (fs::temp_directory_path() / "vistrel-paths-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string root = pattern;
    std::ofstream(root + "/photo.jpg") << "bytes";
    fs::create_directory(root + "/folder");
    fs::create_symlink(root + "/photo.jpg", root + "/link.jpg");
    fs::create_symlink(root + "/gone.jpg", root + "/dangling.jpg");
    ASSERT_EQ(::mkfifo((root + "/pipe.jpg").c_str(), 0644), 0);

    struct Row {
        std::string name;
        bool regularFile;
        bool nothing;
    };
    // A link is followed to what it names, yet a dangling one is still something; a FIFO is never
    // read as a photo (it would block); "missing/photo.jpg" is a photo whose folder was renamed
    // away; a file where a folder should be is not "nothing".
    const std::vector<Row> rows = {
        {"photo.jpg", true, false},         {"link.jpg", true, false},
        {"dangling.jpg", false, false},     {"pipe.jpg", false, false},
        {"folder", false, false},           {"missing.jpg", false, true},
        {"missing/photo.jpg", false, true}, {"photo.jpg/x", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsRegularFile(root + "/" + row.name), row.regularFile);
        EXPECT_EQ(NothingAt(root + "/" + row.name), row.nothing);
    }

    // A folder is the same one by every path that leads to it; a file is no folder.
    fs::create_directory_symlink(root + "/folder", root + "/folder-link");
    ASSERT_TRUE(FolderIdOf(root + "/folder"));
    EXPECT_EQ(FolderIdOf(root + "/folder-link"), FolderIdOf(root + "/folder"));
    EXPECT_EQ(ContainingFolderIdOf(root + "/folder-link/x.jpg"), FolderIdOf(root + "/folder"));
    EXPECT_NE(FolderIdOf(root), FolderIdOf(root + "/folder"));
    EXPECT_FALSE(FolderIdOf(root + "/photo.jpg"));
    EXPECT_FALSE(ContainingFolderIdOf(root + "/missing/x.jpg"));
    fs::remove_all(root);
}

}  // namespace
}  // namespace vistrel::app
