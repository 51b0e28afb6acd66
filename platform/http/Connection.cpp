#include "platform/http/Connection.h"

#include <algorithm>
#include <optional>

#include "platform/http/ServerCore.h"

namespace vistrel::http::detail {

namespace {

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

Connection::Connection(ServerCore& core, UniqueSocket socket, asio::ip::tcp protocol)
    : core_(core),
      socket_(std::move(socket)),
      protocol_(protocol),
      waiter_(core.io()),
      deadline_(core.io()),
      readingPlace_(core.startedReading(this)) {}

Connection::~Connection() {
    moveTo(Phase::Closed);
    finish(false);
}

void Connection::moveTo(Phase next) {
    if (readingPlace_) {
        core_.stoppedReading(*readingPlace_);
        readingPlace_.reset();
    }
    if (phase_ == Phase::Reading && next != Phase::Reading) {
        deadline_.cancel();  // the request has arrived: the handler may take its time
    }
    phase_ = next;
}

void Connection::start() {
    if (phase_ == Phase::Reading) {
        read();
    }
}

std::ptrdiff_t Connection::receive() {
    auto& buffer = core_.readBuffer();
    return receiveSome(socket_, buffer.data(), buffer.size());
}

void Connection::read() {
    for (std::size_t turn = 0; turn < kReadsPerTurn; ++turn) {
        const std::ptrdiff_t count = receive();
        if (count < 0) {
            close();
            return;
        }
        if (count == 0 && mayRetryFirstRead_) {
            // A new connection whose request is still on its way: one more look after the work
            // waiting now is cheaper than registering the socket with the reactor.
            mayRetryFirstRead_ = false;
            asio::post(core_.io(), [self = shared_from_this()] {
                self->start();
            });
            return;
        }
        if (count == 0) {
            await(asio::socket_base::wait_read, [this] {
                start();
            });
            return;
        }
        mayRetryFirstRead_ = false;
        if (readingPlace_) {
            core_.heardFrom(*readingPlace_);
        }
        if (!process(
                std::string_view(core_.readBuffer().data(), static_cast<std::size_t>(count)))) {
            return;
        }
    }
    // A client that keeps sending (a long body) waits while the other connections get a turn.
    asio::post(core_.io(), [self = shared_from_this()] {
        self->start();
    });
}

void Connection::await(asio::socket_base::wait_type wait, std::function<void()> next) {
    if (!waiter_.is_open() && !watchSocket(waiter_, protocol_, socket_)) {
        close();
        return;
    }
    if (wait == asio::socket_base::wait_write) {
        deadline_.expires_after(core_.sendStallTime());
        closeAtDeadline();
    } else if (phase_ == Phase::Reading) {
        deadline_.expires_at(opened_ + core_.requestTime());
        closeAtDeadline();
    }
    waiter_.async_wait(wait,
                       [self = shared_from_this(), next = std::move(next)](std::error_code error) {
                           if (self->phase_ == Phase::Closed) {
                               return;
                           }
                           if (error) {
                               self->close();
                               return;
                           }
                           next();
                       });
}

bool Connection::process(std::string_view octets) {
    const RequestParser::Step step = parser_.feed(octets);
    octets.remove_prefix(step.consumed);
    switch (step.outcome) {
        case RequestParser::Outcome::NeedMore:
            return true;
        case RequestParser::Outcome::SendContinue:
            leftover_.assign(octets);
            out_.assign(kContinue);
            writeOut([this] {
                const std::string rest = std::move(leftover_);
                leftover_.clear();
                if (process(rest)) {
                    read();
                }
            });
            return false;
        case RequestParser::Outcome::Complete:
            readPastRequest_ = !octets.empty();
            dispatch();
            return false;
        case RequestParser::Outcome::Refuse:
            refuse(parser_.refusalStatus());
            return false;
        case RequestParser::Outcome::Close:
            close();
            return false;
    }
    return false;
}

void Connection::closeAtDeadline() {
    deadline_.async_wait([self = shared_from_this()](std::error_code error) {
        if (!error) {
            self->close();
        }
    });
}

void Connection::forbid() {
    moveTo(Phase::Writing);
    out_ = formatResponseHead(headFor(403), std::chrono::system_clock::now());
    writeOut([this] {
        closeAfterAnswer();
    });
}

void Connection::dispatch() {
    const Request& request = parser_.request();
    head_ = request.head;
    if (!core_.hosts().allows(request)) {
        // A page on a name rebound to this machine, or a client that names none: nothing
        // reaches the handler, and the answer tells nothing about any origin.
        origin_ = {};
        forbid();
        return;
    }
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
        // Other methods never reach the handler: an empty 200 without the origin header.
        moveTo(Phase::Writing);
        ResponseHead head = headFor(200);
        head.allowOrigin.clear();
        out_ = formatResponseHead(head, std::chrono::system_clock::now());
        writeOut([this] {
            closeAfterAnswer();
        });
        return;
    }
    origin_ = core_.origins().judge(request);
    if (origin_.refuse) {
        // A page from an origin that is not allowed: nothing reaches the handler.
        forbid();
        return;
    }
    moveTo(Phase::Waiting);
    core_.callHandlerSoon(shared_from_this());
}

void Connection::callHandler() {
    if (phase_ != Phase::Waiting) {
        return;
    }
    const Request& request = parser_.request();
    auto state = std::make_shared<CompletionState>(weak_from_this(), core_.gate());
    try {
        core_.handler()(request, Completion(state));
    } catch (const std::exception& error) {
        if (!state->used.exchange(true)) {
            deliver(Answer::error(error.what()));
        }
    } catch (...) {
        if (!state->used.exchange(true)) {
            deliver(Answer::error("unknown error"));
        }
    }
}

ResponseHead Connection::headFor(int status) const {
    ResponseHead head;
    head.status = status;
    head.allowOrigin = origin_.allowOrigin;
    head.varyOrigin = origin_.varyOrigin;
    return head;
}

void Connection::deliver(Answer answer) {
    if (phase_ != Phase::Waiting) {
        if (answer.afterSend) {
            answer.afterSend(false);
        }
        return;
    }
    moveTo(Phase::Writing);
    afterSend_ = std::move(answer.afterSend);
    const auto now = std::chrono::system_clock::now();
    switch (answer.kind) {
        case Answer::Kind::Status:
            out_ = formatResponseHead(headFor(answer.status), now);
            break;
        case Answer::Kind::Error:
            sendError(answer.message, true);
            return;
        case Answer::Kind::File:
            sendFile(answer.folder.get(), answer.path);
            return;
    }
    writeOut([this] {
        answerSent();
    });
}

void Connection::sendFile(const os::HeldFolder* folder, const std::string& path) {
    const std::string name = fileNameOf(path);
    ResponseHead head = headFor(200);
    head.attachmentName = name;
    head.contentType = mimeTypeFor(name);
    const auto now = std::chrono::system_clock::now();

    OpenedFile opened = openServedFile(folder, path);
    if (opened.error) {
        sendError("Cannot open file \"" + (folder != nullptr ? folder->path() : "") + path +
                      "\". " + *opened.error,
                  false);
        return;
    }
    file_ = std::move(opened.file);
    if (!file_) {
        // The file has gone: its headers with length 0 and no body.
        out_ = formatResponseHead(head, now);
        writeOut([this] {
            answerSent();
        });
        return;
    }
    fileLeft_ = opened.size;
    head.contentLength = fileLeft_;
    out_ = formatResponseHead(head, now);
    if (head_) {
        file_.reset();
        fileLeft_ = 0;
    }
    writeFileBody();
}

void Connection::sendError(const std::string& message, bool sent) {
    // A script in a folder name must not run in this server's origin when a page navigates here.
    const std::string body = escapeHtml(utf8ToLatin1(message));
    ResponseHead head = headFor(500);
    head.contentType = kErrorContentType;
    head.contentLength = body.size();
    out_ = formatResponseHead(head, std::chrono::system_clock::now());
    if (!head_) {
        out_.append(body);
    }
    writeOut([this, sent] {
        finish(sent);
        closeAfterAnswer();
    });
}

std::optional<std::string> Connection::readFileChunk() {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunk, fileLeft_));
    const std::size_t start = out_.size();
    out_.resize(start + wanted);
    std::size_t done = 0;
    while (done < wanted) {
        const FileRead read = readFile(file_, out_.data() + start + done, wanted - done);
        if (read.error) {
            return read.error;
        }
        if (read.count == 0) {
            return std::string("the file ended before its announced length");
        }
        done += read.count;
    }
    fileLeft_ -= wanted;
    return std::nullopt;
}

void Connection::writeFileBody() {
    if (fileLeft_ > 0) {
        if (const auto failure = readFileChunk()) {
            // Before the head has gone out the client can still learn what happened; afterwards
            // the only honest signal is a connection that ends short of the announced length.
            file_.reset();
            if (headSent_) {
                close();
            } else {
                sendError("Cannot read file. " + *failure, false);
            }
            return;
        }
    }
    const bool last = fileLeft_ == 0;
    if (last) {
        file_.reset();
    }
    writeOut([this, last] {
        headSent_ = true;
        if (last) {
            answerSent();
        } else {
            out_.clear();
            outSent_ = 0;
            sendFileRest();
        }
    });
}

// A loop rather than one writeOut per chunk, so that a fast client does not deepen the stack with
// every chunk of a large file.
void Connection::copyFileRest() {
    for (;;) {
        if (outSent_ == out_.size()) {
            if (fileLeft_ == 0) {
                answerSent();
                return;
            }
            out_.clear();
            outSent_ = 0;
            if (readFileChunk()) {
                // The head has gone out: a connection that ends short is the only signal left.
                file_.reset();
                close();
                return;
            }
        }
        switch (sendOut()) {
            case Sent::All:
                break;
            case Sent::Later:
                await(asio::socket_base::wait_write, [this] {
                    copyFileRest();
                });
                return;
            case Sent::Failed:
                close();  // the client has gone
                return;
        }
    }
}

Connection::Sent Connection::sendOut() {
    while (outSent_ < out_.size()) {
        const std::ptrdiff_t sent =
            sendSome(socket_, out_.data() + outSent_, out_.size() - outSent_);
        if (sent > 0) {
            outSent_ += static_cast<std::size_t>(sent);
            continue;
        }
        return sent == 0 ? Sent::Later : Sent::Failed;
    }
    return Sent::All;
}

void Connection::writeOut(std::function<void()> next) {
    outSent_ = 0;
    writeRest(std::make_shared<std::function<void()>>(std::move(next)));
}

void Connection::writeRest(std::shared_ptr<std::function<void()>> next) {
    switch (sendOut()) {
        case Sent::All:
            (*next)();
            return;
        case Sent::Later:
            await(asio::socket_base::wait_write, [this, next = std::move(next)] {
                writeRest(next);
            });
            return;
        case Sent::Failed:
            close();  // the client has gone
            return;
    }
}

void Connection::refuse(int status) {
    ResponseHead head = headFor(status);
    head.allowOrigin.clear();
    out_ = formatResponseHead(head, std::chrono::system_clock::now());
    moveTo(Phase::Writing);
    writeOut([this] {
        linger();
    });
}

void Connection::answerSent() {
    file_.reset();
    finish(true);
    closeAfterAnswer();
}

// A client that pipelines may have sent more than its request; closing over octets still unread
// would reset the connection and could destroy the end of the answer before the client reads it.
// Without a sign of such octets the connection closes at once, as nearly every one does, except
// where every answer ends gracefully so that no wait of the closed connection keeps a restart
// from binding the port (Socket.h).
void Connection::closeAfterAnswer() {
    if (readPastRequest_ || endsEveryAnswerGracefully() || mayHaveUnreadOctets(socket_)) {
        linger();
    } else {
        close();
    }
}

// The body of a refused request, or octets past an answered one, may still be on its way; closing
// with unread octets would reset the connection and could destroy the answer before the client
// reads it. So the answer is ended with a FIN, and the rest is read and dropped for a bounded
// time and amount before closing.
void Connection::linger() {
    moveTo(Phase::Lingering);
    shutdownSending(socket_);
    deadline_.expires_after(kLingerTime);
    closeAtDeadline();
    drain();
}

void Connection::drain() {
    for (;;) {
        const std::ptrdiff_t count = receive();
        if (count == 0) {
            await(asio::socket_base::wait_read, [this] {
                if (phase_ == Phase::Lingering) {
                    drain();
                }
            });
            return;
        }
        if (count > 0) {
            lingered_ += static_cast<std::size_t>(count);
        }
        if (count < 0) {
            endAfterClientClosed(socket_);
            close();
            return;
        }
        if (lingered_ >= kLingerOctets) {
            close();
            return;
        }
    }
}

void Connection::abandon() {
    if (phase_ == Phase::Waiting) {
        close();
    }
}

void Connection::close() {
    if (phase_ == Phase::Closed) {
        return;
    }
    const auto self = shared_from_this();  // the server's table may hold the last reference
    moveTo(Phase::Closed);
    deadline_.cancel();
    closeWatched(waiter_, socket_);
    file_.reset();
    finish(false);
    core_.forget(this);
}

void Connection::finish(bool sent) {
    if (!afterSend_) {
        return;
    }
    const auto callback = std::move(afterSend_);
    afterSend_ = nullptr;
    try {
        callback(sent);
    } catch (...) {
        // The caller's problem; the server goes on.
    }
}

}  // namespace vistrel::http::detail
