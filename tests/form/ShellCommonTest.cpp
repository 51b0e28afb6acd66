#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/form/ShellCommon.h"
#include "app/form/UserTexts.h"

namespace vistrel::app {
namespace {

std::string Repeat(char c, std::size_t count) {
    return std::string(count, c);
}

// A notice as the tray shows it: 63 UTF-16 units of title, 255 of text, never half of a
// surrogate pair.
TEST(ShellCommonTest, NoticeIsCutToTheBalloonLimitsWithoutHalfASurrogatePair) {
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
    struct Case {
        const char* name;
        std::string title;
        std::string text;
        std::string shownTitle;
        std::string shownText;
    };
    const Case cases[] = {
        {"within the limits", Repeat('t', 61) + face, Repeat('a', 253) + face,
         Repeat('t', 61) + face, Repeat('a', 253) + face},
        {"a pair across the limit", Repeat('t', 62) + face, Repeat('a', 254) + face,
         Repeat('t', 62), Repeat('a', 254)},
        {"longer", Repeat('t', 70), Repeat('a', 254) + "\xE6\x8F\x90" + "more", Repeat('t', 63),
         Repeat('a', 254) + "\xE6\x8F\x90"},
        {"Chinese, one unit each", texts::kNoticeTitle, std::string(texts::kWatchStarted),
         texts::kNoticeTitle, std::string(texts::kWatchStarted)},
        {"ill-formed octets", Repeat('t', 62) + "\xFF\xFE", "\xC3",
         Repeat('t', 62) + "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"empty", "", "", "", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const TShownText shown = TrayNotice(test.title, test.text);
        EXPECT_EQ(shown.caption, test.shownTitle);
        EXPECT_EQ(shown.text, test.shownText);
    }
}

// What escapes a task shows the standard error box, and the loop goes on.
TEST(ShellCommonTest, GuardedRunShowsTheStandardErrorBox) {
    struct Case {
        const char* name;
        std::function<void()> work;
        std::vector<std::string> shown;  // the box's text, if any
    };
    const Case cases[] = {
        {"nothing thrown", [] {}, {}},
        {"an error",
         [] {
             throw std::runtime_error("Disk full");
         },
         {"Disk full."}},
        {"ends with a full stop",
         [] {
             throw std::runtime_error("Gone.");
         },
         {"Gone."}},
        {"anything else",
         [] {
             throw 7;
         },
         {"Unknown error."}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> shown;
        RunGuarded(test.work, [&shown](const TShownText& box) {
            EXPECT_EQ(box.caption, texts::kApplicationTitle);
            shown.push_back(box.text);
        });
        EXPECT_EQ(shown, test.shown);
    }
    // A box that cannot be shown ends nothing either.
    RunGuarded(
        [] {
            throw std::runtime_error("first");
        },
        [](const TShownText&) {
            throw std::runtime_error("no box");
        });
}

}  // namespace
}  // namespace vistrel::app
