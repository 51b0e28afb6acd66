#include <time.h>

#include <mutex>

#include "imaging/LocalTime.h"

namespace vistrel::imaging {
namespace {

// Conversion workers name their outputs side by side. The C library guards its time zone state
// with a lock of its own, which ThreadSanitizer cannot see; this one orders our calls visibly.
std::mutex timeZoneMutex;

}  // namespace

std::tm localTimeOf(std::time_t whole) {
    struct tm local = {};
    const std::lock_guard lock(timeZoneMutex);
    // Follows changes of the system's time zone, as localtime does.
    ::tzset();
    localtime_r(&whole, &local);
    return local;
}

}  // namespace vistrel::imaging
