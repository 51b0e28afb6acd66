#include "tests/watch/TaskQueue.h"

namespace vistrel::watch::testing {

std::function<void(std::function<void()>)> TaskQueue::MakePoster() {
    return [this](std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        posted_.notify_all();
    };
}

void TaskQueue::Drain() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

bool TaskQueue::DrainUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        Drain();
        if (done()) {
            return true;
        }
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [this] {
                return !tasks_.empty();
            })) {
            return false;
        }
    }
}

bool TaskQueue::WaitQueued(std::size_t count) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, kPatience, [&] {
        return tasks_.size() >= count;
    });
}

std::size_t TaskQueue::Queued() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace vistrel::watch::testing
