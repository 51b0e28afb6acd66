#include "platform/http/OpenFileLimit.h"

#include <sys/resource.h>

#include <atomic>

#include "platform/http/Limits.h"

namespace vistrel::http {
namespace {

// The soft limit found before the last raise; RLIM_INFINITY while nothing was raised. Atomic so
// that a child of fork() may read it without a lock.
std::atomic<rlim_t> softLimitBefore{RLIM_INFINITY};
static_assert(std::atomic<rlim_t>::is_always_lock_free);

}  // namespace

std::uint64_t raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            softLimitBefore.store(limit.rlim_cur);
            limit = raised;
        }
    }
    return limit.rlim_cur;
}

void restoreOpenFileLimit() noexcept {
    const rlim_t before = softLimitBefore.load();
    if (before == RLIM_INFINITY) {
        return;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && before <= limit.rlim_max) {
        limit.rlim_cur = before;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::size_t connectionCap() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return connectionCapFor(1024);  // the usual soft limit
    }
    return connectionCapFor(limit.rlim_cur);
}

}  // namespace vistrel::http
