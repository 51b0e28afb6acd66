#include "imaging/OutputName.h"

#include <cstdio>
#include <ctime>

#include "imaging/LocalTime.h"

namespace vistrel::imaging {

std::string outputBaseName(std::chrono::system_clock::time_point moment) {
    const auto since = moment.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds);
    const std::tm local = localTimeOf(static_cast<std::time_t>(seconds.count()));
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d%02d%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis.count()));
    return name;
}

}  // namespace vistrel::imaging
