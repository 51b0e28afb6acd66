#pragma once

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/http/HostPolicy.h"
#include "platform/http/Limits.h"
#include "platform/http/OriginPolicy.h"
#include "platform/http/Server.h"
#include "platform/http/Socket.h"

namespace vistrel::http::detail {

class Connection;

// Lets any thread hand work to the network thread while the server runs. stop() closes it first,
// so that nothing is posted to an io_context that is about to go away.
class PostGate {
  public:
    explicit PostGate(asio::io_context& io) : io_(&io) {}

    template <typename Work>
    void post(Work&& work) {
        std::lock_guard lock(mutex_);
        if (io_ != nullptr) {
            asio::post(*io_, std::forward<Work>(work));
        }
    }

    void close() {
        std::lock_guard lock(mutex_);
        io_ = nullptr;
    }

  private:
    std::mutex mutex_;
    asio::io_context* io_;  // guarded by mutex_; null once closed
};

// Shared by the copies of one Completion (any thread). The connection is only reached through
// the network thread.
struct CompletionState {
    CompletionState(std::weak_ptr<Connection> connection, std::shared_ptr<PostGate> gate)
        : connection(std::move(connection)), gate(std::move(gate)) {}
    ~CompletionState();
    CompletionState(const CompletionState&) = delete;
    CompletionState& operator=(const CompletionState&) = delete;

    std::atomic<bool> used{false};
    const std::weak_ptr<Connection> connection;
    const std::shared_ptr<PostGate> gate;
};

// The listeners and the connections. Built on the constructing thread; from then on everything
// here except the gate is touched by the network thread only.
class ServerCore {
  public:
    // Takes over non-blocking listening sockets (at least one), all on one port.
    ServerCore(std::vector<UniqueSocket> listeners, Handler handler, ServerOptions options);

    asio::io_context& io() { return io_; }
    const std::shared_ptr<PostGate>& gate() const { return gate_; }
    const Handler& handler() const { return handler_; }
    const SendFile& sendFile() const { return sendFile_; }
    const OriginPolicy& origins() const { return origins_; }
    const HostPolicy& hosts() const { return hosts_; }
    std::chrono::milliseconds requestTime() const { return requestTime_; }
    std::chrono::milliseconds sendStallTime() const { return sendStallTime_; }
    // Where every connection reads into: what is read is handled before the next read, all on
    // the network thread, so one buffer serves them all and an idle connection holds none.
    std::array<char, kReadChunk>& readBuffer() { return readBuffer_; }

    // The network thread's body: serves until shutdown() has closed everything. A fault that
    // escapes a connection's work is written to standard error and serving goes on.
    void run();
    // Closes the listener and every connection; the network thread then runs out of work.
    void shutdown();
    // Calls the connection's handler once the work that is ready now has run: the requests of
    // one turn reach the handler together, so the thread it hands them to wakes once for them.
    void callHandlerSoon(std::shared_ptr<Connection> connection);
    // A connection has closed: drop the server's reference to it.
    void forget(Connection* connection);

    // Connections still reading their request, the one whose octets came longest ago first: a
    // connection joins when it opens, moves to the back whenever octets come, and leaves once its
    // request is complete or refused, or it closes.
    using ReadingOrder = std::list<Connection*>;
    ReadingOrder::iterator startedReading(Connection* connection);
    void heardFrom(ReadingOrder::iterator place);
    void stoppedReading(ReadingOrder::iterator place);

  private:
    enum class Accepting {
        More,       // took what was pending, or a batch
        Exhausted,  // out of descriptors: pause
        Full,       // at the cap with no connection to close: wait for one to close
    };

    // One listener with what its connections share.
    struct Listener {
        Listener(asio::io_context& io, UniqueSocket socket)
            : protocol(protocolOf(socket)), wait(io, std::move(socket)) {}
        const asio::ip::tcp protocol;
        ListenerWait wait;
        bool waiting = false;  // a wait for it is pending
    };

    // Waits on every listener that is not waited on yet.
    void waitForConnections();
    void waitFor(Listener& listener);
    // Accepts what is pending on listener, at most a batch, closing the connection silent longest
    // for each one over the cap.
    Accepting acceptPending(Listener& listener);
    void onAccepted(Accepting result);
    void pauseAccepting();
    // Takes pending connections outside the listener's wait.
    void acceptBetweenWaits();
    void adopt(UniqueSocket socket, asio::ip::tcp protocol);
    // Gives the allocator's free pages back once a flood of connections has ebbed.
    void trimAfterFlood();

    // One thread runs it: work it posts to itself skips the lock and the reactor's wake-up.
    asio::io_context io_{1};
    std::shared_ptr<PostGate> gate_;
    Handler handler_;
    SendFile sendFile_;
    const std::size_t maxConnections_;  // from the soft descriptor limit when the server starts
    const OriginPolicy origins_;
    const HostPolicy hosts_;
    const std::chrono::milliseconds requestTime_;
    const std::chrono::milliseconds sendStallTime_;
    std::array<char, kReadChunk> readBuffer_{};
    std::size_t peakConnections_ = 0;  // since memory was last given back
    std::vector<std::unique_ptr<Listener>> listeners_;
    asio::steady_timer acceptPause_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    bool stopping_ = false;
    bool pausedAccepting_ = false;  // out of descriptors: accepting waits for acceptPause_
    bool drainPosted_ = false;      // an acceptBetweenWaits() after closed connections is queued
    bool full_ = false;             // at the cap, nothing to close: accepting waits for a close
    bool accepting_ = false;        // in acceptPending(): a connection it closes needs no follow-up
    int closedSinceAccept_ = 0;
    std::vector<std::shared_ptr<Connection>> handlerCalls_;  // waiting for callHandlerSoon's turn
    ReadingOrder reading_;  // before connections_: a connection may leave it as it goes
    // Every open connection, kept alive here while it waits for its completion.
    std::unordered_map<Connection*, std::shared_ptr<Connection>> connections_;
};

}  // namespace vistrel::http::detail
