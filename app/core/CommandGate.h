#pragma once

#include <deque>
#include <functional>

namespace vistrel::app {

// Lets the work of commands run on the UI thread only where the program allows it, one at a time
// and in the order it arrived. Posting alone does not serialise: nested event loops (a message
// box, the working folder's retries, a processing pass between two files) run posted events, so a
// command posted there waits here until the gate is open and no other command is running.
// Belongs to the UI thread; every member is called there.
class TCommandGate {
  public:
    struct TEntry {
        std::function<void()> run;     // the command's work; must not throw
        std::function<void()> refuse;  // answers the request without running it; must not throw
    };

    // Runs the entry now if the gate is open and no command is running, else queues it.
    void Submit(TEntry entry);

    // From now on commands may run; the ones that waited run first, in order.
    void Open();

    // For good: every waiting entry and every later one is refused (a failed start, the end of
    // the program).
    void Refuse();

    bool IsOpen() const { return state_ == TState::Open; }

  private:
    enum class TState { Closed, Open, Refusing };

    void Pump();

    TState state_ = TState::Closed;
    bool running_ = false;  // a command's work is on the stack (maybe inside its error box)
    std::deque<TEntry> waiting_;
};

}  // namespace vistrel::app
