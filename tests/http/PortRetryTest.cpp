#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/http/Listeners.h"
#include "platform/http/Socket.h"

namespace vistrel::http {
namespace {

using std::chrono::milliseconds;

// The error this system gives for a port another socket holds, taken from a real clash.
std::system_error portTakenError() {
    const UniqueSocket holder = openListener("127.0.0.1", 0);
    try {
        openListener("127.0.0.1", boundPort(holder));
    } catch (const std::system_error& failure) {
        return failure;
    }
    throw std::logic_error("a second listener took a port that another one holds");
}

// A start waits a little for a port that a copy still ending holds, and for nothing else.
TEST(PortRetryTest, OnlyATakenPortIsTriedAgainAndOnlyForTheRetryTime) {
    const std::system_error taken = portTakenError();
    ASSERT_TRUE(meansPortTaken(taken.code())) << taken.what();
    const std::system_error other(std::make_error_code(std::errc::invalid_argument), "other");
    struct Row {
        const char* name;
        int takenFailures;  // failures with the port taken before the open succeeds
        bool otherFailure;  // then a failure of another kind
        int expectedCalls;
        milliseconds expectedWait;
        bool expectedOpen;
    };
    // 1000 ms to wait, 300 ms a pause: three pauses fit, a fourth would pass the time.
    const std::vector<Row> rows = {
        {"free at once", 0, false, 1, milliseconds{0}, true},
        {"free after two tries", 2, false, 3, milliseconds{600}, true},
        {"free on the last try", 3, false, 4, milliseconds{900}, true},
        {"taken throughout", 10, false, 4, milliseconds{900}, false},
        {"another failure at once", 0, true, 1, milliseconds{0}, false},
        {"another failure after a taken one", 1, true, 2, milliseconds{300}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int calls = 0;
        milliseconds waited{0};
        const auto open = [&]() -> std::vector<UniqueSocket> {
            ++calls;
            if (calls <= row.takenFailures) {
                throw taken;
            }
            if (row.otherFailure) {
                throw other;
            }
            return {};
        };
        const auto pause = [&waited](milliseconds time) {
            waited += time;
        };
        bool opened = false;
        try {
            retryWhilePortTaken(open, milliseconds{1000}, milliseconds{300}, pause);
            opened = true;
        } catch (const std::system_error& failure) {
            // The last failure is what the start reports.
            EXPECT_EQ(failure.code(), row.otherFailure ? other.code() : taken.code());
        }
        EXPECT_EQ(opened, row.expectedOpen);
        EXPECT_EQ(calls, row.expectedCalls);
        EXPECT_EQ(waited, row.expectedWait);
    }
}

}  // namespace
}  // namespace vistrel::http
