#include "imaging/OutputName.h"

#include <time.h>

#include <cstdio>
#include <mutex>

namespace vistrel::imaging {
namespace {

// Conversion workers name their outputs side by side. The C library guards its time zone state
// with a lock of its own, which ThreadSanitizer cannot see; this one orders our calls visibly.
std::mutex timeZoneMutex;

}  // namespace

std::string outputBaseName(std::chrono::system_clock::time_point moment) {
    const auto since = moment.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds);
    const time_t whole = static_cast<time_t>(seconds.count());
    struct tm local = {};
    {
        const std::lock_guard lock(timeZoneMutex);
        // Follows changes of the system's time zone, as localtime does.
        ::tzset();
        localtime_r(&whole, &local);
    }
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d%02d%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis.count()));
    return name;
}

}  // namespace vistrel::imaging
