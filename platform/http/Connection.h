#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/Answer.h"
#include "platform/http/Limits.h"
#include "platform/http/OriginPolicy.h"
#include "platform/http/RequestParser.h"
#include "platform/http/Response.h"
#include "platform/http/Socket.h"

namespace vistrel::http::detail {

class ServerCore;

// One client connection carrying one request. Owned by the server's table while open and by its
// pending asynchronous operations; every member is touched by the network thread only.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    // Takes over a connected, non-blocking socket of protocol (its listener's).
    Connection(ServerCore& core, UniqueSocket socket, asio::ip::tcp protocol);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Reads the request, unless the connection has moved on (or closed) meanwhile.
    void start();
    // Hands the complete request to the handler (ServerCore::callHandlerSoon).
    void callHandler();
    // The handler's answer (posted by its completion).
    void deliver(Answer answer);
    // The completion was dropped without an answer.
    void abandon();
    void close();

  private:
    enum class Phase { Reading, Waiting, Writing, Lingering, Closed };
    // How far sendOut() got with out_.
    enum class Sent { All, Later, Failed };

    // Leaving Reading also leaves the server's reading order.
    void moveTo(Phase next);

    // One read into the server's read buffer: the count, 0 when nothing is there yet, -1 when the
    // client has finished sending or gone.
    std::ptrdiff_t receive();
    void read();
    // Calls next once the socket can be read from (wait_read) or written to (wait_write). While
    // the request is read the wait ends with the request's time; a write waits at most the send
    // stall time; either closes the connection when it runs out.
    void await(asio::socket_base::wait_type wait, std::function<void()> next);
    // Feeds what was read to the parser and acts on it; true when the request needs more.
    bool process(std::string_view octets);
    void dispatch();
    void sendFile(const os::HeldFolder* folder, const std::string& path);
    void sendError(const std::string& message, bool sent);
    // Appends the next piece of the file to out_; the reason when it cannot.
    std::optional<std::string> readFileChunk();
    void writeFileBody();
    // Sends what is left of out_ without waiting.
    Sent sendOut();
    void writeOut(std::function<void()> next);
    void writeRest(std::shared_ptr<std::function<void()>> next);
    void refuse(int status);
    // A 403 without body for a request a policy turned away before the handler.
    void forbid();
    // Closes the connection when deadline_ runs out, unless it is set again before.
    void closeAtDeadline();
    // The whole answer has gone out: its file is let go, its afterSend told, the connection closed.
    void answerSent();
    // Closes once an answer has gone out, lingering first when unread octets may follow the
    // request.
    void closeAfterAnswer();
    void linger();
    void drain();
    void finish(bool sent);
    // The rest of the file after the head's piece: sendfile on Linux (ConnectionLinux.cpp), our
    // buffer on Windows (ConnectionWindows.cpp says why).
    void sendFileRest();
    // The rest of the file read into out_ and written, for files sendfile cannot move.
    void copyFileRest();
    ResponseHead headFor(int status) const;

    ServerCore& core_;
    // The socket is read and written directly; the reactor learns of it only when a read or a
    // write has to wait, which most connections never do.
    UniqueSocket socket_;
    const asio::ip::tcp protocol_;
    // Watches socket_ once needed (watchSocket); closed with it (closeWatched).
    asio::ip::tcp::socket waiter_;
    // The end of whatever the connection waits for now: its request, a write, its lingering.
    asio::steady_timer deadline_;
    const std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
    Phase phase_ = Phase::Reading;
    // Its place in the server's reading order while in Reading.
    std::optional<std::list<Connection*>::iterator> readingPlace_;
    std::string leftover_;  // octets read past the head while "100 Continue" goes out
    RequestParser parser_;
    bool mayRetryFirstRead_ = true;  // until the first octets arrive or a first retry
    bool head_ = false;              // HEAD request: no body in the answer
    bool readPastRequest_ = false;   // octets after the request came with its last read
    OriginPolicy::Verdict origin_;   // the server's policy on the complete request
    std::string out_;                // the octets being written
    std::size_t outSent_ = 0;
    UniqueFile file_;  // the file being served
    std::uint64_t fileLeft_ = 0;
    bool headSent_ = false;
    std::size_t lingered_ = 0;
    std::function<void(bool)> afterSend_;
};

}  // namespace vistrel::http::detail
