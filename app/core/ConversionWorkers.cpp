#include "app/core/ConversionWorkers.h"

#include <algorithm>
#include <utility>

#include "app/core/ThreadPriority.h"

namespace vistrel::app {

std::size_t TConversionWorkers::DefaultCount() {
    // 0 when the count cannot be told.
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 1, kMaxWorkers);
}

TConversionWorkers::TConversionWorkers(std::size_t count) : shared_(std::make_shared<TShared>()) {
    count = std::clamp<std::size_t>(count, 1, kMaxWorkers);
    shared_->running = count;
    threads_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        threads_.emplace_back([shared = shared_] {
            Work(shared);
        });
    }
}

TConversionWorkers::~TConversionWorkers() {
    Stop(kStopWait);
}

void TConversionWorkers::Run(std::function<void()> task) {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) {
            return;
        }
        shared_->tasks.push_back(std::move(task));
    }
    shared_->work.notify_one();
}

bool TConversionWorkers::Stop(std::chrono::milliseconds bound) {
    if (stopped_) {
        return true;
    }
    stopped_ = true;
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        dropped.swap(shared_->tasks);
    }
    shared_->work.notify_all();
    // The tasks not begun go before the wait, outside the lock: what they hold (a photo's
    // bookkeeping) is released at once, and their destructors may take any lock.
    dropped.clear();
    bool allEnded = false;
    {
        std::unique_lock lock(shared_->mutex);
        allEnded = shared_->ended.wait_for(lock, bound, [this] {
            return shared_->running == 0;
        });
    }
    for (std::thread& thread : threads_) {
        if (allEnded) {
            thread.join();
        } else {
            thread.detach();
        }
    }
    threads_.clear();
    return allEnded;
}

void TConversionWorkers::Work(const std::shared_ptr<TShared>& shared) {
    // Within the program's share of the machine, "/image" answers go before conversions.
    LowerThisThreadsPriority(kConversionNiceness);
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->work.wait(lock, [&] {
            return shared->stopping || !shared->tasks.empty();
        });
        if (shared->stopping) {
            break;
        }
        std::function<void()> task = std::move(shared->tasks.front());
        shared->tasks.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task reports its own failures; one that escapes must not end the worker.
        }
        task = nullptr;  // what it holds goes here, on the worker
        lock.lock();
    }
    --shared->running;
    shared->ended.notify_all();
}

}  // namespace vistrel::app
