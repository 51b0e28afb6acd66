#include <sys/resource.h>

#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>

#include "app/core/ThreadPriority.h"

namespace vistrel::app {

void LowerThisThreadsPriority(int niceness) {
    // On Linux the nice value belongs to the thread, not the process: only this one is lowered.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) {
        return;
    }
    ::setpriority(PRIO_PROCESS, thread, current + niceness);
}

}  // namespace vistrel::app
