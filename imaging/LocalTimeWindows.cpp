#include <windows.h>

#include "imaging/LocalTime.h"

namespace vistrel::imaging {

// Asked of the system's own time zone and its rules for that date, as the clock in the taskbar
// shows it. The C runtime's localtime_s would take TZ when it is set, and apply the United States'
// daylight saving rules to it. Each call reads the zone anew.
std::tm localTimeOf(std::time_t whole) {
    // 100 ns steps since 1601, as FILETIME counts.
    constexpr long long kUnixEpoch = 116'444'736'000'000'000LL;
    const unsigned long long steps =
        static_cast<unsigned long long>(static_cast<long long>(whole) * 10'000'000LL + kUnixEpoch);
    const FILETIME moment{static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
    SYSTEMTIME universal{};
    SYSTEMTIME local{};
    std::tm result = {};
    if (::FileTimeToSystemTime(&moment, &universal) == 0) {
        return result;
    }
    // No zone named: the one in force now, with its rules for that date.
    if (::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local) == 0) {
        local = universal;  // no zone known: the system's clock is taken as it is
    }
    result.tm_year = local.wYear - 1900;
    result.tm_mon = local.wMonth - 1;
    result.tm_mday = local.wDay;
    result.tm_hour = local.wHour;
    result.tm_min = local.wMinute;
    result.tm_sec = local.wSecond;
    result.tm_wday = local.wDayOfWeek;
    result.tm_isdst = -1;
    return result;
}

}  // namespace vistrel::imaging
