#include <gtest/gtest.h>

#include <string>

#include "watch/FolderName.h"

namespace vistrel::watch {
namespace {

TEST(FolderNameTest, TrimControlsRemovesCodesUpTo32AtBothEndsOnly) {
    struct Case {
        std::string value;
        std::string kept;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  /photos\t\r\n", "/photos"},
        {std::string("\x01\x1f /photos", 10), "/photos"},
        {std::string("\0/photos\0", 9), "/photos"},
        {"/photos\x7f", "/photos\x7f"},                          // DEL is above 32
        {"\xC2\xA0/photos\xC2\xA0", "\xC2\xA0/photos\xC2\xA0"},  // so is every octet of U+00A0
        {" /my photos/相机 ", "/my photos/相机"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TrimControls(c.value), c.kept);
    }
}

TEST(FolderNameTest, SameFolderIgnoresTheCaseOfAsciiLettersOnly) {
    const struct {
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {"C:\\Camera\\Exam", "c:\\cAMERA\\exam", true},
        {"C:\\Camera", "C:\\Camera\\", false},  // nothing but case is overlooked
        {"C:\\Camera", "C:/Camera", false},
        {"C:\\Ä", "C:\\ä", false},  // letters beyond ASCII must match in case
        {"C:\\Ä", "C:\\Ä", true},
        {"@[`{", "@[`{", true},  // the neighbours of the letters are no letters
        {"@", "`", false},
        {"[", "{", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(SameFolderIgnoringAsciiCase(c.a, c.b), c.same);
    }
}

}  // namespace
}  // namespace vistrel::watch
