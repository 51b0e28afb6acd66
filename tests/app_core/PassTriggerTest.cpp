#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/core/PassTrigger.h"

namespace vistrel::app {
namespace {

// Plays a script against a trigger, as the program drives it:
//   r  a sign (a file queued that nobody holds, a queued file closed)
//   f  the event loop runs the oldest queued call; its answer is written down as 1 or 0
//   (  a pass begins (started by the timer, or by an f that answered 1)
//   )  it ends, and a sign that came meanwhile is followed up
struct TPlayed {
    int posts = 0;
    std::string fired;
};

TPlayed Play(const std::string& script) {
    TPlayed played;
    TPassTrigger trigger([&played] {
        ++played.posts;
    });
    std::vector<std::unique_ptr<TPassTrigger::TRunning>> passes;
    int calls = 0;
    for (const char step : script) {
        switch (step) {
            case 'r':
                trigger.Request();
                break;
            case 'f':
                EXPECT_LT(calls, played.posts) << "nothing queued to run";
                ++calls;
                played.fired += trigger.Fire() ? '1' : '0';
                break;
            case '(':
                passes.push_back(std::make_unique<TPassTrigger::TRunning>(trigger));
                break;
            case ')':
                passes.pop_back();
                if (trigger.TakeWanted()) {
                    trigger.Request();
                }
                break;
            default:
                ADD_FAILURE() << "bad step " << step;
        }
    }
    return played;
}

TEST(PassTriggerTest, SignsCloseTogetherMakeOnePassAndNoneNests) {
    struct Row {
        const char* what;
        const char* script;
        int posts;
        const char* fired;
    };
    const Row rows[] = {
        {"signs before the call runs share it", "rrr", 1, ""},
        {"a pass without signs wants no other", "rf()", 1, "1"},
        {"a flood during a pass makes one more pass", "rf(rrrr)f()", 2, "11"},
        {"a sign during a timer pass makes one after it", "(r)", 1, ""},
        {"the call run between two files of a pass nests nothing", "r(f)f()", 2, "01"},
        {"an inner pass leaves the sign to the outer one", "((r)", 0, ""},
        {"the outer pass follows it up", "((r))", 1, ""},
        {"signs work again once a pass has run", "rf()rrf()", 2, "11"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const TPlayed played = Play(row.script);
        EXPECT_EQ(played.posts, row.posts);
        EXPECT_EQ(played.fired, row.fired);
    }
}

// The program's post may fail (out of memory): the next sign tries again.
TEST(PassTriggerTest, PostThatFailedDoesNotSilenceLaterSigns) {
    int posts = 0;
    bool fail = true;
    TPassTrigger trigger([&] {
        if (fail) {
            throw std::bad_alloc();
        }
        ++posts;
    });
    EXPECT_THROW(trigger.Request(), std::bad_alloc);
    fail = false;
    trigger.Request();
    EXPECT_EQ(posts, 1);
}

}  // namespace
}  // namespace vistrel::app
