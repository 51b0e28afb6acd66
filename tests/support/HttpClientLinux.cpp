/*
 * Carries out the raw client's socket steps with POSIX calls. A connect, send or receive is a
 * single system call whose result and errno become a CallResult through resultOf and outcomeOf,
 * leaving retries to the caller. Since resultOf takes a count of zero as Done, receiveSome picks
 * out the end of the stream first.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <system_error>

#include "tests/support/ClientSocket.h"

namespace vistrel::support::client {
namespace {

int fdOf(const http::UniqueSocket& socket) {
    return static_cast<int>(socket.get());
}

Outcome outcomeOf(int error) {
    switch (error) {
        case EINTR:
            return Outcome::Interrupted;
        case ECONNRESET:
            return Outcome::Ended;
        case EAGAIN:  // also EWOULDBLOCK: SO_RCVTIMEO has passed
            return Outcome::TimedOut;
        case ECONNREFUSED:
            return Outcome::Refused;
        default:
            return Outcome::Failed;
    }
}

// The outcome of a call that returned count, with errno telling why when it is negative.
CallResult resultOf(ssize_t count) {
    if (count >= 0) {
        return {Outcome::Done, static_cast<std::size_t>(count), {}};
    }
    // Copied at once, before another call can change errno.
    const int error = errno;
    return {outcomeOf(error), 0, std::error_code(error, std::generic_category())};
}

}  // namespace

http::UniqueSocket streamSocket(const asio::ip::tcp& protocol) {
    // SOCK_CLOEXEC applies from creation, so no fork and exec in another thread can slip in before
    // it is set.
    const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    return http::UniqueSocket(static_cast<http::UniqueSocket::Native>(fd));
}

void setReceiveBuffer(const http::UniqueSocket& socket, int octets) {
    ::setsockopt(fdOf(socket), SOL_SOCKET, SO_RCVBUF, &octets, sizeof octets);
}

void setPatience(const http::UniqueSocket& socket, int seconds) {
    // A timeout of zero would mean waiting without limit.
    const timeval patience{seconds, 0};
    ::setsockopt(fdOf(socket), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
}

CallResult connectTo(const http::UniqueSocket& socket, const asio::ip::tcp::endpoint& endpoint) {
    return resultOf(::connect(fdOf(socket), endpoint.data(), endpoint.size()));
}

CallResult sendSome(const http::UniqueSocket& socket, std::string_view octets) {
    // Without MSG_NOSIGNAL, sending on a broken connection would raise SIGPIPE and by default end
    // the test program.
    return resultOf(::send(fdOf(socket), octets.data(), octets.size(), MSG_NOSIGNAL));
}

CallResult receiveSome(const http::UniqueSocket& socket, std::span<char> buffer) {
    const ssize_t count = ::recv(fdOf(socket), buffer.data(), buffer.size(), 0);
    return count == 0 ? CallResult{Outcome::Ended, 0, {}} : resultOf(count);
}

bool closedByServer(const http::UniqueSocket& socket) {
    pollfd entry{fdOf(socket), POLLIN, 0};
    // With a timeout of 0, poll returns at once; no event means the connection is still open.
    if (::poll(&entry, 1, 0) <= 0) {
        return false;
    }
    char octet = 0;
    // Peeking leaves the octet for a later receive. Waiting data gives a count of 1 and so false,
    // even if a close follows it.
    const ssize_t count = ::recv(fdOf(socket), &octet, 1, MSG_PEEK | MSG_DONTWAIT);
    return count == 0 || (count < 0 && errno == ECONNRESET);
}

void resetOnClose(const http::UniqueSocket& socket) {
    // Lingering for zero seconds makes close drop unsent data and send a reset.
    const linger reset{1, 0};
    ::setsockopt(fdOf(socket), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

}  // namespace vistrel::support::client
