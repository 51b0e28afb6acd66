#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/AllowedFolders.h"
#include "platform/os/Utf8Path.h"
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

// Decided by the text before any file-system call: a share is reached only without limits or when
// a root names it (reaching it sends the user's credentials to its server); a device, a stream or
// a drive's current folder never.
TEST(AllowedFoldersTest, SharesAndDevicesAreDecidedByTheirNames) {
    const TAllowedFolders unlimited;
    const TAllowedFolders otherLimit({}, true);
    const TAllowedFolders shareRoot({R"(\\host\share\camera)", R"(C:\Camera)"}, true);
    struct Row {
        std::string folder;
        bool unlimited;
        bool otherLimit;
        bool shareRoot;
    };
    const std::vector<Row> rows = {
        {R"(\\host\share\camera)", true, false, true},
        {R"(\\HOST\Share\elsewhere)", true, false, true},  // the share's other folders: resolved
        {"//host/share", true, false, true},
        {R"(\\other\share\camera)", true, false, false},
        {R"(\\host\other)", true, false, false},
        {R"(\\host)", true, false, false},
        {R"(\\?\UNC\host\share\camera)", false, false, false},
        {R"(\\.\C:\Camera)", false, false, false},
        {R"(\\?\GLOBALROOT\Device\Mup\host\share)", false, false, false},
        {"NUL", false, false, false},
        {R"(C:\Camera\COM1)", false, false, false},
        {"C:Camera", false, false, false},
        {R"(C:\Camera:stream)", false, false, false},
        {R"(C:\Camera)", true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(unlimited.MayReach(row.folder), row.unlimited);
        EXPECT_EQ(otherLimit.MayReach(row.folder), row.otherLimit);
        EXPECT_EQ(shareRoot.MayReach(row.folder), row.shareRoot);
    }
    EXPECT_FALSE(unlimited.Allows("NUL"));
    EXPECT_FALSE(otherLimit.Allows(R"(\\host\share)"));
    EXPECT_FALSE(shareRoot.Resolve(R"(\\other\share)"));
}

// The case of names outside ASCII is folded too, by the file system's own table.
TEST(AllowedFoldersTest, NamesOutsideAsciiCompareAsTheFileSystemDoes) {
    const std::string base = support::makeTempFolder("vistrel-allowed-");
    fs::create_directories(os::utf8Path(base + "/Ärzte/眼底"));
    const TAllowedFolders allowed({base + "/ärzte"});
    const auto resolved = allowed.Resolve(base + "/ÄRZTE/眼底");
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(fs::is_directory(os::utf8Path(*resolved)));
    EXPECT_EQ(os::utf8Of(os::utf8Path(*resolved).filename()), "眼底");
    EXPECT_TRUE(allowed.Holds(os::utf8Of(fs::canonical(os::utf8Path(base + "/Ärzte/眼底"))) +
                              "\\photo.jpg"));
    EXPECT_FALSE(allowed.Allows(base + "/Arzte"));
    fs::remove_all(base);
}

}  // namespace
}  // namespace vistrel::app
