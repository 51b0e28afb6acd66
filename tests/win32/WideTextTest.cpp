#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/win32/OpenFile.h"
#include "platform/win32/WideText.h"
#include "tests/support/TempFolder.h"

namespace vistrel::win32 {
namespace {

TEST(WideText, RoundTripKeepsEveryCharacter) {
    // ASCII, Chinese (the notices' language), a character outside the BMP (a surrogate pair in
    // UTF-16), and an embedded NUL.
    const std::vector<std::pair<std::string, std::wstring>> rows = {
        {"", L""},
        {"C:\\photos\\a.jpg", L"C:\\photos\\a.jpg"},
        {"\xe6\x8f\x90\xe7\xa4\xba", L"\u63d0\u793a"},
        {"\xf0\x9f\x93\xb7", L"\xd83d\xdcf7"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& [utf8, wide] : rows) {
        SCOPED_TRACE(utf8);
        EXPECT_EQ(toWide(utf8), wide);
        EXPECT_EQ(fromWide(wide), utf8);
    }
}

// An ill-formed name could stand for another file once replaced: it is refused.
TEST(WideText, IllFormedUtf8IsRefused) {
    for (const char* bad : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
        SCOPED_TRACE(bad);
        try {
            toWide(bad);
            ADD_FAILURE() << "accepted";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), ERROR_NO_UNICODE_TRANSLATION);
        }
    }
}

TEST(WideText, LoneSurrogateBecomesReplacementCharacter) {
    EXPECT_EQ(fromWide(std::wstring(L"a\xd800"
                                    L"b")),
              "a\xef\xbf\xbd"
              "b");
}

// The system's text, in the system's language, so only its shape is checked.
TEST(WideText, ErrorMessageIsTheSystemsWithoutLineBreak) {
    const std::string message = errorMessage(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(message.empty());
    EXPECT_NE(message.back(), '\n');
    EXPECT_NE(message.back(), '\r');
    EXPECT_NE(message, "error 2");
    EXPECT_NE(message, errorMessage(ERROR_ACCESS_DENIED));
    EXPECT_EQ(errorMessage(0x2000FFFF), "error 536936447");  // no such message
}

// A file named in Chinese is made and found again through the UTF-8 name.
TEST(OpenFile, NamesAreUtf8AndTemporaryNamesNeverClash) {
    const std::string folder = support::makeTempFolder("vistrel-wide-") + "\\";
    const std::string name = folder + "\xe7\x85\xa7\xe7\x89\x87.jpg";  // "photo" in Chinese
    EXPECT_TRUE(openFile(name, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(openFile(name, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(openFile(folder + "\xff", GENERIC_READ, kShareAll, OPEN_EXISTING, 0));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

    std::string first;
    std::string second;
    const UniqueHandle a = createTemporaryFile(folder, ".marker-", first);
    const UniqueHandle b = createTemporaryFile(folder, ".marker-", second);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.size(), folder.size() + 8 + 6);
    EXPECT_EQ(first.rfind(folder + ".marker-", 0), 0U);
    // A temporary file is this handle's alone until it is closed.
    EXPECT_FALSE(openFile(first, GENERIC_READ, kShareAll, OPEN_EXISTING, 0));
}

}  // namespace
}  // namespace vistrel::win32
