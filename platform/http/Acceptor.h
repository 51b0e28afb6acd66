#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "platform/posix/UniqueFd.h"

namespace vistrel::http::detail {

// Takes connections off the listener on a thread of its own. The kernel queues only a few
// pending connections (the listen backlog) and drops further attempts, which clients retry only
// after a second or more. The network thread cannot empty that queue in time while it is busy or
// preempted, but a thread that does nothing else gets the processor back at once. It sleeps until
// a connection arrives and then takes everything pending, so a burst costs one wake-up.
class Acceptor {
  public:
    // Called on the acceptor thread with the connections accepted at once (non-blocking,
    // close-on-exec).
    using Deliver = std::function<void(std::vector<posix::UniqueFd> connections)>;

    // Takes over a non-blocking listening socket and starts accepting. Throws std::system_error.
    Acceptor(posix::UniqueFd listener, Deliver deliver);
    ~Acceptor();
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    // Stops accepting and joins the thread. Callable from any thread but the acceptor's own;
    // later calls do nothing.
    void stop();

  private:
    void run();
    // Accepts everything pending into batch; false when descriptors have run out.
    bool acceptPending(std::vector<posix::UniqueFd>& batch);
    // Sleeps until timeout (negative: none) or the stop; false on the stop.
    bool pause(int listenerEvents, long long timeoutNanoseconds);

    const posix::UniqueFd listener_;   // accepted from on the acceptor thread only
    const posix::UniqueFd stopEvent_;  // eventfd, written once by stop()
    const Deliver deliver_;
    std::thread thread_;
};

}  // namespace vistrel::http::detail
