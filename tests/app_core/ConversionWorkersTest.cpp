#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/core/ConversionWorkers.h"

namespace vistrel::app {
namespace {

using namespace std::chrono_literals;

// A gate that tasks wait at until the test opens it.
class TGate {
  public:
    void Open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void Pass() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] {
            return open_;
        });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST(ConversionWorkersTest, CountIsClampedToAtLeastOneAndAtMostTheLimit) {
    EXPECT_EQ(TConversionWorkers(0).Count(), 1u);
    EXPECT_EQ(TConversionWorkers(3).Count(), 3u);
    EXPECT_EQ(TConversionWorkers(1000).Count(), TConversionWorkers::kMaxWorkers);
    const std::size_t chosen = TConversionWorkers::DefaultCount();
    EXPECT_GE(chosen, 1u);
    EXPECT_LE(chosen, TConversionWorkers::kMaxWorkers);
}

// Every worker takes a task at once: with as many tasks as workers, all run side by side (each
// waits until all have begun, which only side-by-side tasks can do).
TEST(ConversionWorkersTest, TasksRunSideBySideOnePerWorker) {
    constexpr std::size_t kWorkers = 3;
    TConversionWorkers workers(kWorkers);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t begun = 0;
    std::set<std::thread::id> threads;
    std::promise<void> done;
    std::size_t finished = 0;
    for (std::size_t i = 0; i < kWorkers; ++i) {
        workers.Run([&] {
            std::unique_lock lock(mutex);
            ++begun;
            threads.insert(std::this_thread::get_id());
            changed.notify_all();
            changed.wait(lock, [&] {
                return begun == kWorkers;
            });
            if (++finished == kWorkers) {
                done.set_value();
            }
        });
    }
    done.get_future().wait();
    const std::lock_guard lock(mutex);
    EXPECT_EQ(threads.size(), kWorkers);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// The end waits for the task under way and drops the ones not begun.
TEST(ConversionWorkersTest, StopWaitsForTheTaskUnderWayAndDropsTheRest) {
    TConversionWorkers workers(1);
    auto gate = std::make_shared<TGate>();
    std::promise<void> begun;
    std::promise<void> secondDropped;
    std::atomic<int> ran{0};
    workers.Run([&, gate] {
        begun.set_value();
        gate->Pass();
        ++ran;
    });
    // The second task's closure lets the first one end only once it has been destroyed unrun:
    // the gate opens after Stop has dropped it, never before (the worker is held meanwhile).
    std::shared_ptr<void> onDrop(nullptr, [&secondDropped](void*) {
        secondDropped.set_value();
    });
    workers.Run([&, onDrop = std::move(onDrop)] {
        ran += 10;
    });
    begun.get_future().wait();
    std::thread opener([gate, dropped = secondDropped.get_future()] {
        // Bounded only so that a regression fails instead of hanging.
        dropped.wait_for(2 * TConversionWorkers::kStopWait);
        gate->Open();
    });
    EXPECT_TRUE(workers.Stop(TConversionWorkers::kStopWait));
    opener.join();
    EXPECT_EQ(ran.load(), 1);
    workers.Run([&] {
        ran += 100;
    });  // after the end: ignored
    EXPECT_EQ(ran.load(), 1);
}

// A task that does not end within the bound is let go: Stop returns, and the task finishes later
// with what it shares still alive.
TEST(ConversionWorkersTest, StopGivesUpOnATaskThatDoesNotEndInTime) {
    auto gate = std::make_shared<TGate>();
    auto finished = std::make_shared<std::promise<void>>();
    std::promise<void> begun;
    {
        TConversionWorkers workers(1);
        workers.Run([gate, finished, &begun] {
            begun.set_value();
            gate->Pass();
            finished->set_value();
        });
        begun.get_future().wait();
        EXPECT_FALSE(workers.Stop(0ms));
    }
    gate->Open();
    finished->get_future().wait();
}

}  // namespace
}  // namespace vistrel::app
