#include "platform/http/Server.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/http/Connection.h"
#include "platform/http/Limits.h"
#include "platform/http/Listeners.h"
#include "platform/http/OpenFileLimit.h"
#include "platform/http/ServerCore.h"
#include "platform/http/Socket.h"

namespace vistrel::http {

namespace detail {

CompletionState::~CompletionState() {
    if (used.load()) {
        return;
    }
    try {
        gate->post([connection = connection] {
            if (const auto open = connection.lock()) {
                open->abandon();
            }
        });
    } catch (...) {
        // Out of memory while posting: the connection then waits for the server to stop.
    }
}

namespace {

// Sets a flag for as long as it lives, however the scope is left.
class SetWhileAlive {
  public:
    explicit SetWhileAlive(bool& flag) : flag_(flag) { flag_ = true; }
    ~SetWhileAlive() { flag_ = false; }
    SetWhileAlive(const SetWhileAlive&) = delete;
    SetWhileAlive& operator=(const SetWhileAlive&) = delete;

  private:
    bool& flag_;
};

}  // namespace

ServerCore::ServerCore(std::vector<UniqueSocket> listeners, Handler handler, ServerOptions options)
    : gate_(std::make_shared<PostGate>(io_)),
      handler_(std::move(handler)),
      sendFile_(chooseSendFile(std::move(options.sendFile))),
      maxConnections_(connectionCap()),
      origins_(std::move(options.allowedOrigins)),
      hosts_(std::move(options.allowedHosts)),
      requestTime_(options.requestTime),
      sendStallTime_(options.sendStallTime),
      acceptPause_(io_),
      work_(asio::make_work_guard(io_)) {
    for (UniqueSocket& listener : listeners) {
        listeners_.push_back(std::make_unique<Listener>(io_, std::move(listener)));
    }
    waitForConnections();
}

void ServerCore::run() {
    for (;;) {
        try {
            io_.run();
            return;
        } catch (const std::exception& error) {
            // A fault in one connection's work must not end the service for the others, nor
            // vanish: one line, written at once, like the program's other error lines.
            std::fprintf(stderr, "Vistrel: the HTTP server went on after an error: %s\n",
                         error.what());
        } catch (...) {
            std::fputs("Vistrel: the HTTP server went on after an unknown error\n", stderr);
        }
    }
}

void ServerCore::shutdown() {
    stopping_ = true;
    for (const auto& listener : listeners_) {
        listener->wait.close();
    }
    acceptPause_.cancel();
    auto open = std::move(connections_);
    connections_.clear();
    for (auto& [pointer, connection] : open) {
        connection->close();
    }
    work_.reset();
}

void ServerCore::callHandlerSoon(std::shared_ptr<Connection> connection) {
    handlerCalls_.push_back(std::move(connection));
    if (handlerCalls_.size() == 1) {
        asio::post(io_, [this] {
            const auto calls = std::move(handlerCalls_);
            handlerCalls_.clear();
            for (const auto& call : calls) {
                call->callHandler();
            }
        });
    }
}

// Every answered client comes straight back with a new connection, and the kernel queues only
// kListenBacklog of them; one that finds the queue full waits for the client's retransmission
// (200 ms for request data, a second or more for a handshake). Answers often go out in a burst (a
// batch of completions), so pending connections are also taken after every few closed ones, and
// once more after the run of work that closed them.
void ServerCore::forget(Connection* connection) {
    connections_.erase(connection);
    trimAfterFlood();
    if (stopping_ || accepting_) {
        return;
    }
    if (full_) {
        // A place is free again for the connections that have waited in the listen queue.
        full_ = false;
        acceptBetweenWaits();
        if (!full_ && !pausedAccepting_) {
            waitForConnections();
        }
        return;
    }
    if (++closedSinceAccept_ >= kAcceptAfterClosed) {
        acceptBetweenWaits();
    } else if (!drainPosted_) {
        drainPosted_ = true;
        asio::post(io_, [this] {
            drainPosted_ = false;
            if (!stopping_ && closedSinceAccept_ > 0) {
                acceptBetweenWaits();
            }
        });
    }
}

ServerCore::ReadingOrder::iterator ServerCore::startedReading(Connection* connection) {
    return reading_.insert(reading_.end(), connection);
}

void ServerCore::heardFrom(ReadingOrder::iterator place) {
    reading_.splice(reading_.end(), reading_, place);
}

void ServerCore::stoppedReading(ReadingOrder::iterator place) {
    reading_.erase(place);
}

void ServerCore::acceptBetweenWaits() {
    closedSinceAccept_ = 0;
    for (const auto& listener : listeners_) {
        if (pausedAccepting_ || full_) {
            return;
        }
        onAccepted(acceptPending(*listener));
    }
}

void ServerCore::waitForConnections() {
    for (const auto& listener : listeners_) {
        waitFor(*listener);
    }
}

void ServerCore::waitFor(Listener& listener) {
    if (listener.waiting) {
        return;
    }
    listener.waiting = true;
    listener.wait.wait([this, &listener](std::error_code error) {
        listener.waiting = false;
        if (error || stopping_ || pausedAccepting_ || full_) {
            return;  // a pause waits again when it ends, a full server when a connection closes
        }
        const Accepting result = acceptPending(listener);
        onAccepted(result);
        if (result == Accepting::More) {
            waitFor(listener);
        }
    });
}

void ServerCore::onAccepted(Accepting result) {
    if (result == Accepting::Exhausted) {
        pauseAccepting();
    } else if (result == Accepting::Full) {
        full_ = true;
    }
}

// Out of descriptors: the pending connections stay queued; try again shortly instead of spinning
// on a listener that stays readable.
void ServerCore::pauseAccepting() {
    pausedAccepting_ = true;
    acceptPause_.expires_after(kAcceptPause);
    acceptPause_.async_wait([this](std::error_code error) {
        pausedAccepting_ = false;
        if (!error && !stopping_) {
            waitForConnections();
        }
    });
}

// Accepts by hand (acceptConnection), without waiting, so that every connection is kept from child
// processes from its first moment and a batch goes in one turn. Silent connections must not take
// the descriptors the rest of the program needs, nor keep new clients out: past the cap, the
// connection silent longest among those still reading their request makes room. Those waiting for
// the handler or writing an answer are never closed for it.
ServerCore::Accepting ServerCore::acceptPending(Listener& listener) {
    const SetWhileAlive accepting(accepting_);
    for (int i = 0; i < kAcceptBatch; ++i) {
        if (connections_.size() >= maxConnections_ && reading_.empty()) {
            return Accepting::Full;
        }
        Accepted accepted = acceptConnection(listener.wait.listener());
        switch (accepted.error) {
            case AcceptError::None:
                if (connections_.size() >= maxConnections_) {
                    reading_.front()->close();
                }
                adopt(std::move(accepted.socket), listener.protocol);
                break;
            case AcceptError::Transient:
                break;
            case AcceptError::TryLater:
                return Accepting::More;
            case AcceptError::Exhausted:
                return Accepting::Exhausted;
        }
    }
    return Accepting::More;  // a full batch: the listener is still readable and its wait comes back
}

void ServerCore::trimAfterFlood() {
    if (connections_.size() > peakConnections_ / 8) {
        return;
    }
    if (peakConnections_ >= kTrimAfterPeak) {
        giveBackFreeMemory();
    }
    peakConnections_ = connections_.size();
}

void ServerCore::adopt(UniqueSocket socket, asio::ip::tcp protocol) {
    auto connection = std::make_shared<Connection>(*this, std::move(socket), protocol);
    connections_.emplace(connection.get(), connection);
    peakConnections_ = std::max(peakConnections_, connections_.size());
    // The request is usually right behind the handshake: read it after the work already waiting,
    // which spares most connections a wait in the reactor.
    asio::post(io_, [connection] {
        connection->start();
    });
}

}  // namespace detail

Completion::Completion(std::shared_ptr<detail::CompletionState> state) : state_(std::move(state)) {}

void Completion::operator()(Answer answer) const {
    if (state_->used.exchange(true)) {
        throw std::logic_error("a request was answered twice");
    }
    state_->gate->post([connection = state_->connection, answer = std::move(answer)]() mutable {
        if (const auto open = connection.lock()) {
            open->deliver(std::move(answer));
        } else if (answer.afterSend) {
            answer.afterSend(false);
        }
    });
}

Server::Server(std::uint16_t port, Handler handler, ServerOptions options)
    : Server(
          [&] {
              options.port = port;
              return std::move(options);
          }(),
          std::move(handler)) {}

Server::Server(ServerOptions options, Handler handler) {
    std::vector<UniqueSocket> listeners = openListeners(options.address, options.port);
    port_ = boundPort(listeners.front());
    core_ = std::make_shared<detail::ServerCore>(std::move(listeners), std::move(handler),
                                                 std::move(options));
    thread_ = startNetworkThread([core = core_] {
        core->run();
    });
}

Server::~Server() {
    stop();
}

void Server::stop() {
    const std::lock_guard lock(stopMutex_);
    if (!thread_.joinable()) {
        return;
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
        throw std::logic_error("the server cannot be stopped from its own network thread");
    }
    core_->gate()->close();  // completions from now on do nothing
    asio::post(core_->io(), [core = core_] {
        core->shutdown();
    });
    thread_.join();
}

}  // namespace vistrel::http
