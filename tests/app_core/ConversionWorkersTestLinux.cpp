#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "app/core/ConversionWorkers.h"
#include "app/core/ThreadPriority.h"

namespace vistrel::app {
namespace {

int NicenessOfThisThread() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

// Conversions give way to the threads that answer the web page.
TEST(ConversionWorkersTest, WorkersRunBehindTheThreadThatMadeThem) {
    TConversionWorkers workers(1);
    std::promise<int> niceness;
    workers.Run([&] {
        niceness.set_value(NicenessOfThisThread());
    });
    const int expected = std::min(NicenessOfThisThread() + kConversionNiceness, 19);
    EXPECT_EQ(niceness.get_future().get(), expected);
}

}  // namespace
}  // namespace vistrel::app
