#pragma once

// The owner's event loop in the watchers' tests: workers post, the test's thread runs the tasks.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vistrel::watch::testing {

// Generous bound for something that must happen; only a fault makes a test wait this long.
inline constexpr auto kPatience = std::chrono::seconds(20);

// Stands in for the owner's event loop: the worker posts, the test thread drains.
class TaskQueue {
  public:
    std::function<void(std::function<void()>)> MakePoster();
    // Runs the tasks queued so far on the calling thread.
    void Drain();
    // Drains until done() holds; false if it did not within kPatience.
    bool DrainUntil(const std::function<bool()>& done);
    // Waits (without running anything) until at least count tasks are queued.
    bool WaitQueued(std::size_t count);
    std::size_t Queued();

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace vistrel::watch::testing
