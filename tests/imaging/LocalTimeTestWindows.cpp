#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <ctime>

#include "imaging/LocalTime.h"

namespace vistrel::imaging {
namespace {

// Output names carry the time the taskbar shows. The C runtime takes TZ when it is set (a copy of
// a Unix environment, a tool) and applies the United States' daylight saving rules to it; the
// names must not follow it.
TEST(LocalTimeTest, IsTheSystemsWhateverTzSays) {
    ASSERT_EQ(::_putenv_s("TZ", "XYZ-7:30ABC"), 0);
    SYSTEMTIME before{};
    ::GetLocalTime(&before);
    const std::tm local = localTimeOf(std::time(nullptr));
    SYSTEMTIME after{};
    ::GetLocalTime(&after);
    ASSERT_EQ(::_putenv_s("TZ", ""), 0);
    const auto same = [&local](const SYSTEMTIME& shown) {
        return local.tm_year + 1900 == shown.wYear && local.tm_mon + 1 == shown.wMonth &&
               local.tm_mday == shown.wDay && local.tm_hour == shown.wHour &&
               local.tm_min == shown.wMinute;
    };
    // A minute may turn between the two readings: one of them is the one asked about.
    EXPECT_TRUE(same(before) || same(after))
        << local.tm_year + 1900 << "-" << local.tm_mon + 1 << "-" << local.tm_mday << " "
        << local.tm_hour << ":" << local.tm_min << " against " << before.wHour << ":"
        << before.wMinute;
}

}  // namespace
}  // namespace vistrel::imaging
