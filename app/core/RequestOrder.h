#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace vistrel::app {

// Keeps what follows the sending of an answer (a command's notice) in the order of the requests,
// although the network side reports sends in the order they finish. A send that has not finished
// kMaxWait after its request ran stops holding back the later ones: a client that never reads
// must not silence every later notice. Belongs to the UI thread.
class TRequestOrder {
  public:
    using TTicket = std::uint64_t;
    using TClock = std::chrono::steady_clock;

    // How long one request's send may hold back the continuations of later requests.
    static constexpr TClock::duration kMaxWait = std::chrono::seconds(1);

    explicit TRequestOrder(std::function<TClock::time_point()> now = &TClock::now);

    // Takes the next place in line; called when a command's work runs.
    TTicket Enter();

    // The request's answer went out (continuation runs in its turn) or was never sent (pass an
    // empty continuation). Runs every continuation whose turn has come; a request that was given
    // up on runs its continuation at once.
    void Finish(TTicket ticket, std::function<void()> continuation);

    // Gives up on the sends that have held their place for kMaxWait, and runs what waited behind
    // them. The owner calls it at NextExpiry.
    void Expire();

    // When the first place still waiting is given up on; nothing when no place waits.
    std::optional<TClock::time_point> NextExpiry() const;

    // Requests whose send has not finished yet, waited for or given up on.
    std::size_t Unfinished() const;

  private:
    struct TPlace {
        TClock::time_point entered;
        // Set once the request has finished.
        std::optional<std::function<void()>> continuation;
    };

    void RunReady();

    std::function<TClock::time_point()> now_;
    TTicket next_ = 0;
    std::map<TTicket, TPlace> places_;
    // Given up on but not finished yet: one per send still under way, so bounded by connections.
    std::set<TTicket> overdue_;
    bool draining_ = false;
};

}  // namespace vistrel::app
