#include "app/core/RequestOrder.h"

#include <utility>

namespace vistrel::app {

TRequestOrder::TRequestOrder(std::function<TClock::time_point()> now) : now_(std::move(now)) {}

TRequestOrder::TTicket TRequestOrder::Enter() {
    const TTicket ticket = next_++;
    places_.emplace(ticket, TPlace{now_(), std::nullopt});
    return ticket;
}

void TRequestOrder::Finish(TTicket ticket, std::function<void()> continuation) {
    if (overdue_.erase(ticket) > 0) {
        if (continuation) {
            continuation();
        }
        return;
    }
    const auto place = places_.find(ticket);
    if (place == places_.end() || place->second.continuation.has_value()) {
        return;
    }
    place->second.continuation = std::move(continuation);
    RunReady();
}

void TRequestOrder::Expire() {
    RunReady();
}

std::optional<TRequestOrder::TClock::time_point> TRequestOrder::NextExpiry() const {
    if (places_.empty()) {
        return std::nullopt;
    }
    return places_.begin()->second.entered + kMaxWait;
}

std::size_t TRequestOrder::Unfinished() const {
    std::size_t waiting = overdue_.size();
    for (const auto& [ticket, place] : places_) {
        waiting += place.continuation.has_value() ? 0 : 1;
    }
    return waiting;
}

void TRequestOrder::RunReady() {
    // A continuation that spins an event loop may finish later requests; the outer loop runs them.
    if (draining_) {
        return;
    }
    draining_ = true;
    struct TDrainingScope {
        bool& draining;
        ~TDrainingScope() { draining = false; }
    } scope{draining_};
    while (!places_.empty()) {
        const auto first = places_.begin();
        if (first->second.continuation.has_value()) {
            std::function<void()> next = std::move(*first->second.continuation);
            places_.erase(first);
            if (next) {
                next();
            }
        } else if (now_() - first->second.entered >= kMaxWait) {
            overdue_.insert(first->first);
            places_.erase(first);
        } else {
            break;
        }
    }
}

}  // namespace vistrel::app
