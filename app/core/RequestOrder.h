#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace vistrel::app {

// Keeps what follows the sending of an answer (a command's notice) in the order of the requests,
// although the network side reports sends in the order they finish. Belongs to the UI thread.
class TRequestOrder {
  public:
    using TTicket = std::uint64_t;

    // Takes the next place in line; called when a command's work runs.
    TTicket Enter();

    // The request's answer went out (continuation runs in its turn) or was never sent (pass an
    // empty continuation). Runs every continuation whose turn has come.
    void Finish(TTicket ticket, std::function<void()> continuation);

  private:
    TTicket next_ = 0;
    // Places in line; a place holds its continuation once the request has finished.
    std::map<TTicket, std::optional<std::function<void()>>> places_;
    bool draining_ = false;
};

}  // namespace vistrel::app
