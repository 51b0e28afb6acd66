#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/posix/UniqueFd.h"

namespace vistrel::watch {

// Tells a worker to stop: an eventfd for its poll, and a gate that every post passes through, so
// that once Set has returned the worker posts nothing more. Shared by the component (which sets
// it, on the owner's thread) and the worker (which tests it and posts through it).
class TAbortEvent {
  public:
    TAbortEvent();  // throws TWatchError when no eventfd can be made
    TAbortEvent(const TAbortEvent&) = delete;
    TAbortEvent& operator=(const TAbortEvent&) = delete;

    void Set();
    bool IsSet() const { return set_.load(std::memory_order_acquire); }
    int Fd() const { return fd_.get(); }
    // Runs post unless the event is set; Set waits for a post that is under way.
    void PostUnlessSet(const std::function<void()>& post);

  private:
    posix::UniqueFd fd_;
    std::atomic<bool> set_{false};
    std::mutex gate_;
};

}  // namespace vistrel::watch
