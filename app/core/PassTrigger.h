#pragma once

#include <functional>

namespace vistrel::app {

// Starts processing passes as soon as the head of the queue may be ready (a file queued that
// nobody holds open, a queued file closed by its writer), beside the timer. Many such signs close
// together make one pass: at most one call is queued on the event loop at a time, and a sign that
// comes while a pass runs makes one more pass after it, never one nested inside it. So a flood of
// closes costs at most one pass per turn of the event loop.
// Belongs to the UI thread; every member is called there.
class TPassTrigger {
  public:
    // post: queues one call of Fire on the event loop, behind what is queued there now; it must
    // not run the call inline.
    explicit TPassTrigger(std::function<void()> post) : post_(std::move(post)) {}

    // A sign that a pass may get further than the last one did.
    void Request();

    // The queued call: true when the pass is to run now; false while a pass runs, which then
    // wants one more after it.
    bool Fire();

    // After a pass: whether a sign came while it ran; forgets it. Asked by an inner pass, its
    // Request only hands the sign on to the outer one.
    bool TakeWanted();

    // Marks a pass, from the timer or from Fire, as running for its lifetime; passes may nest (a
    // start between two files re-arms the timer).
    class TRunning {
      public:
        explicit TRunning(TPassTrigger& trigger) : trigger_(trigger) { ++trigger_.running_; }
        ~TRunning() { --trigger_.running_; }
        TRunning(const TRunning&) = delete;
        TRunning& operator=(const TRunning&) = delete;

      private:
        TPassTrigger& trigger_;
    };

  private:
    std::function<void()> post_;
    bool queued_ = false;  // a call of Fire waits on the event loop
    int running_ = 0;      // passes on the stack
    bool wanted_ = false;  // a sign came while a pass ran
};

}  // namespace vistrel::app
