#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/PathChecks.h"
#include "tests/support/TempFolder.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Each kind of entry the watched tree may hold, and what the intake is told of it.
TEST(PathChecksTest, EachKindOfEntryIsToldApart) {
    const std::string root = support::makeTempFolder("vistrel-paths-");
    std::ofstream(root + "/photo.jpg") << "bytes";
    fs::create_directory(root + "/folder");

    struct Row {
        std::string name;
        bool regularFile;
        bool nothing;
    };
    // "missing/photo.jpg" is a photo whose folder was renamed away; a file where a folder should
    // be is not "nothing"; a name that is no UTF-8 names nothing that can exist.
    const std::vector<Row> rows = {
        {"photo.jpg", true, false},         {"PHOTO.JPG", true, false},
        {"folder", false, false},           {"missing.jpg", false, true},
        {"missing/photo.jpg", false, true}, {"photo.jpg/x", false, false},
        {"bad-\xff.jpg", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsRegularFile(root + "/" + row.name), row.regularFile);
        EXPECT_EQ(NothingAt(root + "/" + row.name), row.nothing);
        EXPECT_EQ(NothingAt(Backslashed(root + "/" + row.name)), row.nothing);
    }

    // A folder is the same one by every spelling that leads to it; a file is no folder.
    ASSERT_TRUE(FolderIdOf(root + "/folder"));
    EXPECT_EQ(FolderIdOf(Backslashed(root + "/folder")), FolderIdOf(root + "/folder"));
    EXPECT_EQ(FolderIdOf(root + "/FOLDER/../folder/."), FolderIdOf(root + "/folder"));
    EXPECT_EQ(ContainingFolderIdOf(Backslashed(root + "/folder/x.jpg")),
              FolderIdOf(root + "/folder"));
    EXPECT_NE(FolderIdOf(root), FolderIdOf(root + "/folder"));
    EXPECT_FALSE(FolderIdOf(root + "/photo.jpg"));
    EXPECT_FALSE(ContainingFolderIdOf(root + "/missing/x.jpg"));
    // The drive's root holds what lies right below it.
    const std::string drive = root.substr(0, 2) + "\\";
    EXPECT_EQ(ContainingFolderIdOf(drive + "x.jpg"), FolderIdOf(drive));
    fs::remove_all(root);
}

}  // namespace
}  // namespace vistrel::app
