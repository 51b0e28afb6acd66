#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/AllowedFolders.h"
#include "tests/support/TempFolder.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(std::toupper(c));
    });
    return text;
}

// A folder is the same whatever case and separators name it, as the file system takes it; a
// folder whose name only begins with the root's is another folder.
TEST(AllowedFoldersTest, CaseAndSeparatorsDoNotMatterOnWindows) {
    const std::string base = support::makeTempFolder("vistrel-allowed-");
    fs::create_directories(base + "/Allowed/Sub");
    fs::create_directories(base + "/Allowed-2");
    const TAllowedFolders allowed({Upper(base) + "/allowed"});
    struct Row {
        std::string folder;
        bool allowed;
    };
    const std::vector<Row> rows = {
        {base + "/Allowed", true},
        {Backslashed(base + "/allowed/sub"), true},
        {base + "/ALLOWED/Sub/../Sub", true},
        {base + "/Allowed-2", false},
        {base, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(allowed.Allows(row.folder), row.allowed);
    }
    // As the system names an opened file.
    const std::string real = fs::canonical(base + "/Allowed/Sub").make_preferred().string();
    EXPECT_TRUE(allowed.Holds(real + "\\photo.jpg"));
    EXPECT_FALSE(allowed.Holds(Backslashed(base + "/Allowed-2/photo.jpg")));
    EXPECT_FALSE(allowed.Holds("photo.jpg"));
    fs::remove_all(base);
}

}  // namespace
}  // namespace vistrel::app
