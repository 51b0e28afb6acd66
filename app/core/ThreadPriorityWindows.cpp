#include <windows.h>

#include "app/core/ThreadPriority.h"

namespace vistrel::app {

// Windows has a few priority steps rather than nice values: any lowering takes the thread one
// step below normal, as far as the camera's software and our own UI and network threads go.
void LowerThisThreadsPriority(int niceness) {
    if (niceness > 0) {
        ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    }
}

}  // namespace vistrel::app
