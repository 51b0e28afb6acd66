#include "platform/http/OpenFileLimit.h"

#include <sys/resource.h>

#include <algorithm>

#include "platform/http/Limits.h"

namespace vistrel::http {

std::uint64_t raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur;
}

std::size_t connectionCapFor(std::uint64_t softLimit) {
    const std::uint64_t spare = softLimit - std::min(softLimit, kReservedDescriptors);
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, spare / 2));
}

std::size_t connectionCap() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return connectionCapFor(1024);  // the usual soft limit
    }
    return connectionCapFor(limit.rlim_cur);
}

}  // namespace vistrel::http
