#pragma once

#include <cerrno>

namespace vistrel::posix {

// Calls call() again for as long as it fails with EINTR (a signal came before it did anything)
// and returns its last result. call is a system call in a lambda: a negative result with errno
// set means it failed. A call that waits with a timeout recomputes what is left inside call.
template <typename Call>
auto retryOnInterrupt(const Call& call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace vistrel::posix
