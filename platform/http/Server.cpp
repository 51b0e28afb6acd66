#include "platform/http/Server.h"

#include <pthread.h>

#include <csignal>
#include <stdexcept>

#include "platform/http/Acceptor.h"
#include "platform/http/Connection.h"
#include "platform/http/Limits.h"
#include "platform/http/PosixSocket.h"
#include "platform/http/ServerCore.h"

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

ServerCore::ServerCore(Handler handler)
    : gate_(std::make_shared<PostGate>(io_)),
      handler_(std::move(handler)),
      work_(asio::make_work_guard(io_)) {}

void ServerCore::run() {
    for (;;) {
        try {
            io_.run();
            return;
        } catch (...) {
            // A fault in one connection's work must not end the service for the others.
        }
    }
}

void ServerCore::shutdown() {
    stopping_ = true;
    auto open = std::move(connections_);
    connections_.clear();
    for (auto& [pointer, connection] : open) {
        connection->close();
    }
    work_.reset();
}

void ServerCore::forget(Connection* connection) {
    connections_.erase(connection);
}

void ServerCore::adopt(posix::UniqueFd fd) {
    if (stopping_) {
        return;
    }
    auto connection = std::make_shared<Connection>(*this, std::move(fd));
    connections_.emplace(connection.get(), connection);
    connection->start();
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

namespace {

// Blocks asynchronous signals on the calling thread while alive, so that a thread started
// meanwhile never takes them: they belong to the program's own thread.
class AsyncSignalsBlocked {
  public:
    AsyncSignalsBlocked() {
        sigset_t blocked;
        sigfillset(&blocked);
        for (const int faultSignal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) {
            sigdelset(&blocked, faultSignal);
        }
        pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
    }
    ~AsyncSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
    AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;

  private:
    sigset_t previous_{};
};

}  // namespace

Server::Server(std::uint16_t port, Handler handler) {
    // A client may leave in the middle of an answer; that must be an error code, not the end.
    std::signal(SIGPIPE, SIG_IGN);
    posix::UniqueFd listener = openListener(port);
    port_ = boundPort(listener.get());
    core_ = std::make_shared<detail::ServerCore>(std::move(handler));
    const AsyncSignalsBlocked blocked;
    // Connections accepted before the network thread runs wait in its queue.
    acceptor_ = std::make_unique<detail::Acceptor>(
        std::move(listener), [core = core_.get()](std::vector<posix::UniqueFd> connections) {
            core->gate()->post([core, connections = std::move(connections)]() mutable {
                for (posix::UniqueFd& connection : connections) {
                    core->adopt(std::move(connection));
                }
            });
        });
    thread_ = std::thread([core = core_] { core->run(); });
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
    acceptor_->stop();       // no new connections
    core_->gate()->close();  // completions from now on do nothing
    asio::post(core_->io(), [core = core_] { core->shutdown(); });
    thread_.join();
}

}  // namespace vistrel::http
