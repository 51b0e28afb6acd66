#include "app/core/RequestOrder.h"

#include <utility>

namespace vistrel::app {

TRequestOrder::TTicket TRequestOrder::Enter() {
    const TTicket ticket = next_++;
    places_.emplace(ticket, std::nullopt);
    return ticket;
}

void TRequestOrder::Finish(TTicket ticket, std::function<void()> continuation) {
    const auto place = places_.find(ticket);
    if (place == places_.end() || place->second.has_value()) {
        return;
    }
    place->second = std::move(continuation);
    // A continuation that spins an event loop may finish later requests; the outer loop runs them.
    if (draining_) {
        return;
    }
    draining_ = true;
    struct TDrainingScope {
        bool& draining;
        ~TDrainingScope() { draining = false; }
    } scope{draining_};
    while (!places_.empty() && places_.begin()->second.has_value()) {
        std::function<void()> next = std::move(*places_.begin()->second);
        places_.erase(places_.begin());
        if (next) {
            next();
        }
    }
}

}  // namespace vistrel::app
