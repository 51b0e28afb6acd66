#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/form/PostQueue.h"

namespace vistrel::app {
namespace {

// Steps on one queue: push, take (the UI thread runs the batch) or lost (the wake-up failed).
TEST(PostQueueTest, OneWakeUpPerBatch) {
    struct Case {
        const char* name;
        std::string steps;               // p = push, t = take, l = lost
        std::vector<bool> wakes;         // what each push answered, in order
        std::vector<std::size_t> taken;  // tasks each take returned, in order
    };
    const Case cases[] = {
        {"first push wakes, the rest of the batch not", "pppt", {true, false, false}, {3}},
        {"a push after a take wakes again", "ptpt", {true, true}, {1, 1}},
        {"a take of nothing changes nothing", "tpt", {true}, {0, 1}},
        {"a lost wake-up is asked for again", "plpt", {true, true}, {2}},
        {"a push during the batch's run wakes", "pptppt", {true, false, true, false}, {2, 2}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TPostQueue queue;
        std::vector<bool> wakes;
        std::vector<std::size_t> taken;
        for (const char step : test.steps) {
            if (step == 'p') {
                wakes.push_back(queue.Push([] {}));
            } else if (step == 't') {
                taken.push_back(queue.TakeAll().size());
            } else {
                queue.WakeLost();
            }
        }
        EXPECT_EQ(wakes, test.wakes);
        EXPECT_EQ(taken, test.taken);
    }
}

// Posting threads against the UI thread: every task runs once, each thread's in its order, and
// the UI thread is woken only for batches it has not taken yet.
TEST(PostQueueTest, TasksOfManyThreadsRunOnceInTheirOrder) {
    constexpr int kThreads = 4;
    constexpr int kTasks = 5000;
    TPostQueue queue;
    std::vector<std::vector<int>> ran(kThreads);
    std::mutex wakeMutex;
    std::condition_variable wakeSignal;
    int wakes = 0;  // guarded by wakeMutex
    std::vector<std::thread> posters;
    for (int thread = 0; thread < kThreads; ++thread) {
        posters.emplace_back([&, thread] {
            for (int task = 0; task < kTasks; ++task) {
                if (queue.Push([&ran, thread, task] {
                        ran[thread].push_back(task);
                    })) {
                    const std::lock_guard lock(wakeMutex);
                    ++wakes;
                    wakeSignal.notify_one();
                }
            }
        });
    }
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(kThreads * kTasks)) {
        {
            std::unique_lock lock(wakeMutex);
            ASSERT_TRUE(wakeSignal.wait_for(lock, std::chrono::seconds(60), [&wakes] {
                return wakes > 0;
            }));
            --wakes;
        }
        const auto batch = queue.TakeAll();
        // A wake-up is sent only for a batch not yet taken: it finds tasks.
        EXPECT_FALSE(batch.empty());
        for (const auto& task : batch) {
            task();
        }
        done += batch.size();
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(wakes, 0);
    std::vector<int> expected(kTasks);
    for (int task = 0; task < kTasks; ++task) {
        expected[task] = task;
    }
    for (const auto& tasks : ran) {
        EXPECT_EQ(tasks, expected);
    }
}

}  // namespace
}  // namespace vistrel::app
