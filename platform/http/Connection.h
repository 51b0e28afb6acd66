#pragma once

#include <array>
#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/Answer.h"
#include "platform/http/Limits.h"
#include "platform/http/RequestParser.h"
#include "platform/http/Response.h"
#include "platform/posix/UniqueFd.h"

namespace vistrel::http::detail {

class ServerCore;

// One client connection carrying one request. Owned by the server's table while open and by its
// pending asynchronous operations; every member is touched by the network thread only.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(ServerCore& core, asio::ip::tcp::socket socket);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();
    // The handler's answer (posted by its completion).
    void deliver(Answer answer);
    // The completion was dropped without an answer.
    void abandon();
    void close();

  private:
    enum class Phase { Reading, Waiting, Writing, Lingering, Closed };

    void read();
    void process(std::string_view octets);
    void dispatch();
    void sendFile(const std::string& path);
    void sendError(const std::string& message, bool sent);
    // Appends the next piece of the file to out_; the reason when it cannot.
    std::optional<std::string> readFileChunk();
    void writeFileBody();
    void writeOut(std::function<void()> next);
    void refuse(int status);
    void linger();
    void drain();
    void finish(bool sent);
    void sendFileRest();
    ResponseHead headFor(int status) const;

    ServerCore& core_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer lingerTimer_;
    Phase phase_ = Phase::Reading;
    std::array<char, kReadChunk> buffer_{};
    std::string leftover_;  // octets read past the head while "100 Continue" goes out
    RequestParser parser_;
    bool head_ = false;     // HEAD request: no body in the answer
    std::string out_;       // the octets being written
    posix::UniqueFd file_;  // the file being served
    std::uint64_t fileLeft_ = 0;
    bool headSent_ = false;
    std::size_t lingered_ = 0;
    std::function<void(bool)> afterSend_;
};

}  // namespace vistrel::http::detail
