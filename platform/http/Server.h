#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/Answer.h"
#include "platform/http/Limits.h"
#include "platform/http/Request.h"

namespace vistrel::http {

namespace detail {
struct CompletionState;
class ServerCore;
}  // namespace detail

// Answers one request. Copies share one answer: the first call from any thread sends it, a
// second call throws std::logic_error. When the last copy is dropped without a call, the
// connection is closed without an answer. After the server has stopped a call does nothing.
class Completion {
  public:
    explicit Completion(std::shared_ptr<detail::CompletionState> state);

    void operator()(Answer answer) const;

  private:
    std::shared_ptr<detail::CompletionState> state_;
};

// Called on the network thread for every GET, HEAD or POST (after X-HTTP-Method-Override) that
// passed the checks before the handler. It must not block: it hands the request on and calls the
// completion later, from whatever thread. An exception it throws before calling the completion
// becomes a 500 answer with the exception's message.
using Handler = std::function<void(Request request, Completion completion)>;

inline constexpr char kAnyAddress[] = "0.0.0.0";

// See ServerOptions::sendFile: a count, or -1 with errno set.
using SendFile = std::function<std::ptrdiff_t(int socket, int file, std::size_t count)>;

// Where the server listens, which web pages and Host names it serves, and how it sends files.
struct ServerOptions {
    std::string address = kAnyAddress;  // an IPv4 or IPv6 address literal (see Listeners.h)
    std::uint16_t port = 0;             // 0 picks a free one
    // Empty: every answer that reached the handler carries "Access-Control-Allow-Origin: *".
    // Otherwise see OriginPolicy.h: a request from another origin answers 403.
    std::vector<std::string> allowedOrigins;
    // Linux: moves up to count octets from file (at its current offset) to socket, as sendfile(2)
    // does with a null offset; empty means sendfile(2). Tests put a file system without it in its
    // place. Called on the network thread. Windows sends files through the connection's buffer
    // and has no use for it: it must stay empty there.
    SendFile sendFile;
    // None: every Host is served. Otherwise see HostPolicy.h: a request whose Host names neither
    // an IP address, localhost nor one of these answers 403 before anything else.
    std::optional<std::vector<std::string>> allowedHosts;
    // How long a request may take to arrive and an answer may wait for the client to read on
    // (see Limits.h); tests use short ones.
    std::chrono::milliseconds requestTime = kRequestTime;
    std::chrono::milliseconds sendStallTime = kSendStallTime;
};

// An HTTP/1.1 server on one port, at the addresses openListeners (Listeners.h) gives for its
// address (loopback and every interface on IPv6 too): one request per connection, closed after its
// answer. One network thread serves every socket asynchronously; it owns the listener, the
// connections and everything they hold. It keeps at most connectionCap() connections open (under
// the soft descriptor limit when it starts, and never more than kMaxConnections, which alone caps
// them on Windows); past that, a new connection closes the one silent longest among those still
// reading their request. A connection whose request has not arrived within requestTime, or whose
// answer has made no progress for sendStallTime, is closed.
class Server {
  public:
    // Binds and listens and starts the network thread. Throws std::system_error when the address
    // is no literal or cannot be bound, and std::invalid_argument for a sendFile where the system
    // has no use for it. Expects the process-wide settings (os::setProcessSettings): a client may
    // leave in the middle of an answer, which must be an error code, not the end.
    Server(ServerOptions options, Handler handler);
    // On the given port (instead of options.port), by default on 0.0.0.0 with every origin
    // allowed.
    Server(std::uint16_t port, Handler handler, ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The port listened on.
    std::uint16_t port() const { return port_; }

    // Closes the listener and every connection (a request still waiting for its completion is
    // closed without an answer) and joins the network thread. Never waits for a completion.
    // Callable from any thread except the network thread; later calls do nothing.
    void stop();

  private:
    std::shared_ptr<detail::ServerCore> core_;
    std::uint16_t port_ = 0;
    std::mutex stopMutex_;  // serialises stop() between threads
    std::thread thread_;    // the network thread
};

}  // namespace vistrel::http
