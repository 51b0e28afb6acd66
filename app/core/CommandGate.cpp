#include "app/core/CommandGate.h"

#include <utility>

namespace vistrel::app {

void TCommandGate::Submit(TEntry entry) {
    if (state_ == TState::Refusing) {
        entry.refuse();
        return;
    }
    waiting_.push_back(std::move(entry));
    Pump();
}

void TCommandGate::Open() {
    if (state_ == TState::Closed) {
        state_ = TState::Open;
        Pump();
    }
}

void TCommandGate::Refuse() {
    state_ = TState::Refusing;
    while (!waiting_.empty()) {
        TEntry entry = std::move(waiting_.front());
        waiting_.pop_front();
        entry.refuse();
    }
}

void TCommandGate::Pump() {
    if (running_) {
        return;
    }
    while (state_ == TState::Open && !waiting_.empty()) {
        TEntry entry = std::move(waiting_.front());
        waiting_.pop_front();
        running_ = true;
        // Exception-safe, so that a faulty entry cannot close the gate for good.
        struct TRunningScope {
            bool& running;
            ~TRunningScope() { running = false; }
        } scope{running_};
        entry.run();
    }
}

}  // namespace vistrel::app
