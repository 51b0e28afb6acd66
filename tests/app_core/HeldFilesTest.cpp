#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/core/HeldFiles.h"

namespace vistrel::app {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// "Image" for the test: leading bytes that start with "IMG".
bool StartsWithImg(std::span<const std::uint8_t> leading) {
    return leading.size() >= 3 && leading[0] == 'I' && leading[1] == 'M' && leading[2] == 'G';
}

const std::string kLogLine = "2026-12-16 10:00:00 camera ready, exposure 12 ms, gain 2\n";
const std::string kImageStart = "IMG" + std::string(60, 'x');

TEST(HeldFilesTest, VerdictByLeadingBytesAndTimeHeld) {
    struct Case {
        const char* name;
        std::string leading;
        THeldFiles::TClock::duration heldFor;
        THeldVerdict verdict;
    };
    const auto grace = THeldFiles::kUndecidedGrace;
    const Case cases[] = {
        {"log file: not an image once 44 bytes tell", kLogLine, 0s, THeldVerdict::Drop},
        {"photo being written", kImageStart, 0s, THeldVerdict::Wait},
        {"photo held for long keeps its place", kImageStart, 1h, THeldVerdict::Wait},
        {"empty lock file, just found", "", 0s, THeldVerdict::Wait},
        {"empty lock file, just within the grace", "", grace - 1ms, THeldVerdict::Wait},
        {"empty lock file, after the grace", "", grace, THeldVerdict::PassOver},
        {"43 bytes cannot tell yet", kLogLine.substr(0, 43), 0s, THeldVerdict::Wait},
        {"43 bytes after the grace", kLogLine.substr(0, 43), grace, THeldVerdict::PassOver},
        {"made at full size, data not written yet", std::string(64, '\0'), 0s, THeldVerdict::Wait},
        {"zeros after the grace", std::string(64, '\0'), grace, THeldVerdict::PassOver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THeldFiles::TClock::time_point now{};
        THeldFiles held([&now] {
            return now;
        });
        const auto bytes = Bytes(c.leading);
        held.Judge("/w/f", bytes, StartsWithImg);
        now += c.heldFor;
        EXPECT_EQ(held.Judge("/w/f", bytes, StartsWithImg).verdict, c.verdict);
    }
}

TEST(HeldFilesTest, LockFileThatStartsLikeAnImageIsWaitedForAgain) {
    THeldFiles::TClock::time_point now{};
    THeldFiles held([&now] {
        return now;
    });
    EXPECT_EQ(held.Judge("/w/f", {}, StartsWithImg).verdict, THeldVerdict::Wait);
    now += THeldFiles::kUndecidedGrace;
    EXPECT_EQ(held.Judge("/w/f", {}, StartsWithImg).verdict, THeldVerdict::PassOver);
    EXPECT_EQ(held.Judge("/w/f", Bytes(kImageStart), StartsWithImg).verdict, THeldVerdict::Wait);
}

TEST(HeldFilesTest, WaitingForAPhotoIsToldOnceAfterAWhile) {
    THeldFiles::TClock::time_point now{};
    THeldFiles held([&now] {
        return now;
    });
    const auto photo = Bytes(kImageStart);
    EXPECT_FALSE(held.Judge("/w/a.jpg", photo, StartsWithImg).tellWaiting);
    now += THeldFiles::kTellAfter - 1ms;
    EXPECT_FALSE(held.Judge("/w/a.jpg", photo, StartsWithImg).tellWaiting);
    now += 1ms;
    EXPECT_TRUE(held.Judge("/w/a.jpg", photo, StartsWithImg).tellWaiting);
    now += 1h;
    EXPECT_FALSE(held.Judge("/w/a.jpg", photo, StartsWithImg).tellWaiting);
    // Short files are not photos yet: nobody is told about them.
    held.Judge("/w/lock", {}, StartsWithImg);
    now += 1h;
    EXPECT_FALSE(held.Judge("/w/lock", {}, StartsWithImg).tellWaiting);
}

TEST(HeldFilesTest, ForgottenFilesStartAfresh) {
    THeldFiles::TClock::time_point now{};
    THeldFiles held([&now] {
        return now;
    });
    held.Judge("/w/a", {}, StartsWithImg);
    held.Judge("/w/b", {}, StartsWithImg);
    now += THeldFiles::kUndecidedGrace;
    held.Forget("/w/a");
    EXPECT_EQ(held.Judge("/w/a", {}, StartsWithImg).verdict, THeldVerdict::Wait);
    EXPECT_EQ(held.Judge("/w/b", {}, StartsWithImg).verdict, THeldVerdict::PassOver);
    held.Clear();
    EXPECT_EQ(held.Judge("/w/b", {}, StartsWithImg).verdict, THeldVerdict::Wait);
}

}  // namespace
}  // namespace vistrel::app
