#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/form/RotatingLog.h"
#include "platform/os/Utf8Path.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

std::string ContentOf(const fs::path& file) {
    return fs::exists(file) ? support::readText(file) : std::string("(none)");
}

// Lines written with a small cap: what the log and the previous log hold afterwards.
TEST(RotatingLogTest, KeepsTheLastTwoFilesUnderTheCap) {
    struct Case {
        const char* name;
        std::string before;  // the log as an earlier run left it
        std::uintmax_t cap;
        std::vector<std::string> lines;
        std::string log;
        std::string previous;
    };
    const Case cases[] = {
        {"under the cap", "", 12, {"abc", "def"}, "abc\ndef\n", "(none)"},
        {"exactly at the cap stays", "", 8, {"abc", "def"}, "abc\ndef\n", "(none)"},
        {"one byte over moves the file aside", "", 7, {"abc", "def"}, "def\n", "abc\n"},
        {"the older previous file goes", "", 3, {"a", "b", "c"}, "c\n", "b\n"},
        {"a line longer than the cap is written alone",
         "",
         4,
         {"a", "long line"},
         "long line\n",
         "a\n"},
        {"an earlier run's file counts",
         "0123456789\n",
         16,
         {"abcdef"},
         "abcdef\n",
         "0123456789\n"},
        {"control characters are escaped", "", 64, {"a\nb\x1b"}, "a\\x0Ab\\x1B\n", "(none)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path folder = os::utf8Path(support::makeTempFolder("rotating-log"));
        const fs::path file = folder / "vistrel.log";
        if (!test.before.empty()) {
            support::writeFile(file, test.before);
        }
        TRotatingLog log(file, test.cap);
        for (const std::string& line : test.lines) {
            log.Write(line);
        }
        EXPECT_EQ(ContentOf(file), test.log);
        EXPECT_EQ(ContentOf(log.PreviousFile()), test.previous);
        fs::remove_all(folder);
    }
}

TEST(RotatingLogTest, AFolderThatCannotBeWrittenLosesTheLineQuietly) {
    const fs::path folder = os::utf8Path(support::makeTempFolder("rotating-log"));
    TRotatingLog log(folder / "missing" / "vistrel.log");
    log.Write("lost");
    EXPECT_FALSE(fs::exists(folder / "missing"));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vistrel::app
