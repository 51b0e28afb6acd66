#include <time.h>

#include <mutex>

#include "imaging/LocalTime.h"

namespace vistrel::imaging {
namespace {

// _tzset rewrites the C library's time zone state, which localtime_s reads.
std::mutex timeZoneMutex;

}  // namespace

std::tm localTimeOf(std::time_t whole) {
    std::tm local = {};
    const std::lock_guard lock(timeZoneMutex);
    ::_tzset();
    ::localtime_s(&local, &whole);
    return local;
}

}  // namespace vistrel::imaging
