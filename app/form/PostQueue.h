#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace vistrel::app {

// Tasks posted to the UI thread from any thread, with one wake-up per batch: a system whose
// wake-ups are messages in a bounded queue (a Win32 thread's holds 10,000) is woken only when the
// batch starts, not once per task, so a flood of posts cannot fill it.
class TPostQueue {
  public:
    using TTask = std::function<void()>;

    // Any thread. True when the caller must wake the UI thread: no wake-up is on its way.
    bool Push(TTask task);
    // UI thread, when woken: every task queued now, oldest first. The next Push wakes again.
    std::deque<TTask> TakeAll();
    // Any thread: the wake-up Push asked for could not be sent; the next Push asks again.
    void WakeLost();

  private:
    std::mutex mutex_;
    std::deque<TTask> tasks_;  // guarded by mutex_
    bool wakeSent_ = false;    // guarded by mutex_: a wake-up is on its way to the UI thread
};

}  // namespace vistrel::app
