#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/core/AllowedFolders.h"
#include "platform/os/Utf8Path.h"
#include "platform/win32/OpenFile.h"
#include "tests/support/TempFolder.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

void writeSmallFile(const std::string& path) {
    std::ofstream(os::utf8Path(path), std::ios::binary) << "photo";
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

// Where the system says an opened file is, as the intake asks of a photo.
std::optional<std::string> RealPathOfFile(const std::string& path) {
    const win32::UniqueHandle file =
        win32::openFile(path, FILE_READ_ATTRIBUTES, win32::kShareAll, OPEN_EXISTING, 0);
    return file ? win32::realPathOf(file.get()) : std::nullopt;
}

// A drive letter that maps to another folder (a network drive, a substituted drive) and the folder
// itself name one place, which the system names one way once it is opened: a root written either
// way holds the photos and the folders reached either way. CTest maps the drive (a Wine drive
// letter on a build folder) and names it in the environment; Wine names what is opened below the
// folder by the drive, where Windows names a network drive's files by their share.
TEST(AllowedFoldersTest, MappedDriveAndItsTargetAreOnePlace) {
    const char* const drive = std::getenv("VISTREL_TEST_MAPPED_DRIVE");
    const char* const target = std::getenv("VISTREL_TEST_MAPPED_TARGET");
    if (drive == nullptr || target == nullptr) {
        GTEST_SKIP() << "no drive mapped for this run (CTest maps one)";
    }
    const std::string viaTarget = Backslashed(target);
    const std::string viaDrive = std::string(drive) + "\\";
    fs::remove_all(os::utf8Path(viaTarget + "\\Camera"));
    fs::create_directories(os::utf8Path(viaTarget + "\\Camera\\Day 1"));
    fs::create_directories(os::utf8Path(viaTarget + "\\Other"));
    writeSmallFile(viaTarget + "\\Camera\\Day 1\\photo.jpg");
    struct Row {
        std::string root;
        std::string reached;  // the same place named the other way
    };
    const std::vector<Row> rows = {
        {viaDrive + "Camera", viaTarget + "\\Camera"},
        {viaTarget + "\\Camera", viaDrive + "Camera"},
        {viaDrive + "camera\\", viaTarget + "\\CAMERA"},
        {viaTarget + "\\Camera\\Missing\\..", viaDrive + "Camera"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.root + " reached as " + row.reached);
        const TAllowedFolders allowed({row.root});
        const auto watched = allowed.Resolve(row.reached + "\\Day 1");
        ASSERT_TRUE(watched);
        EXPECT_TRUE(allowed.Holds(*watched + "\\photo.jpg"));
        const auto photo = RealPathOfFile(row.reached + "\\Day 1\\photo.jpg");
        ASSERT_TRUE(photo);
        EXPECT_TRUE(allowed.Holds(*photo));
        EXPECT_FALSE(allowed.Allows(row.reached + "\\..\\Other"));
    }
    fs::remove_all(os::utf8Path(viaTarget + "\\Camera"));
    fs::remove_all(os::utf8Path(viaTarget + "\\Other"));
}

}  // namespace
}  // namespace vistrel::app
