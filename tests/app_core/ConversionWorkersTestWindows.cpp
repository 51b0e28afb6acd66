#include <gtest/gtest.h>

#include <windows.h>

#include <future>

#include "app/core/ConversionWorkers.h"

namespace vistrel::app {
namespace {

// Conversions give way to the threads that answer the web page: a step below normal.
TEST(ConversionWorkersTest, WorkersRunBehindTheThreadThatMadeThem) {
    TConversionWorkers workers(1);
    std::promise<int> priority;
    workers.Run([&] {
        priority.set_value(::GetThreadPriority(::GetCurrentThread()));
    });
    EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(priority.get_future().get(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace
}  // namespace vistrel::app
