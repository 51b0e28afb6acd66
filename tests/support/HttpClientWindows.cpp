/*
 * Carries out the raw client's socket steps with Winsock calls. Results pass through resultOf,
 * which pairs a failure with the Outcome the client's loops act on, while receiveSome turns a
 * count of zero into Ended before that. Lengths are cut to what an int can hold, so a large send
 * may need several calls.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <system_error>

#include "tests/support/ClientSocket.h"

namespace vistrel::support::client {
namespace {

SOCKET socketOf(const http::UniqueSocket& socket) {
    return static_cast<SOCKET>(socket.get());
}

int clampedLength(std::size_t size) {
    // Winsock takes lengths as int. The cap is 1073741824, so 3 GiB would go out in at least three
    // calls of the sender's loop.
    return static_cast<int>(std::min<std::size_t>(size, 1 << 30));
}

Outcome outcomeOf(int error) {
    switch (error) {
        case WSAECONNRESET:
        // An abort on this side, such as after failed retransmissions, counts as an end just like
        // a reset from the server.
        case WSAECONNABORTED:
            return Outcome::Ended;
        case WSAETIMEDOUT:  // SO_RCVTIMEO has passed
            return Outcome::TimedOut;
        case WSAECONNREFUSED:
            return Outcome::Refused;
        default:
            return Outcome::Failed;
    }
}

// The outcome of a call that returned count, with WSAGetLastError() telling why when it failed.
CallResult resultOf(int count) {
    if (count != SOCKET_ERROR) {
        return {Outcome::Done, static_cast<std::size_t>(count), {}};
    }
    // Read at once, before another Winsock call can replace it.
    const int error = ::WSAGetLastError();
    return {outcomeOf(error), 0, std::error_code(error, std::system_category())};
}

}  // namespace

http::UniqueSocket streamSocket(const asio::ip::tcp& protocol) {
    // The flag keeps the handle from child processes from the moment it is made, leaving no gap
    // before a separate call.
    const SOCKET made = ::WSASocketW(protocol.family(), SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_NO_HANDLE_INHERIT);
    if (made == INVALID_SOCKET) {
        throw std::system_error(::WSAGetLastError(), std::system_category(), "socket");
    }
    return http::UniqueSocket(static_cast<http::UniqueSocket::Native>(made));
}

void setReceiveBuffer(const http::UniqueSocket& socket, int octets) {
    ::setsockopt(socketOf(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&octets),
                 sizeof octets);
}

void setPatience(const http::UniqueSocket& socket, int seconds) {
    // Winsock takes this timeout in milliseconds as a DWORD, not as a timeval: 60 seconds become
    // 60000.
    const DWORD patience = static_cast<DWORD>(seconds) * 1000;
    ::setsockopt(socketOf(socket), SOL_SOCKET, SO_RCVTIMEO,
                 reinterpret_cast<const char*>(&patience), sizeof patience);
}

CallResult connectTo(const http::UniqueSocket& socket, const asio::ip::tcp::endpoint& endpoint) {
    return resultOf(
        ::connect(socketOf(socket), endpoint.data(), static_cast<int>(endpoint.size())));
}

// A send to a server that has gone fails with an error code: Windows raises no signal.
CallResult sendSome(const http::UniqueSocket& socket, std::string_view octets) {
    return resultOf(::send(socketOf(socket), octets.data(), clampedLength(octets.size()), 0));
}

CallResult receiveSome(const http::UniqueSocket& socket, std::span<char> buffer) {
    const int count = ::recv(socketOf(socket), buffer.data(), clampedLength(buffer.size()), 0);
    // For a stream socket and a buffer that is not empty, zero means an orderly close, which
    // resultOf would report as Done.
    return count == 0 ? CallResult{Outcome::Ended, 0, {}} : resultOf(count);
}

bool closedByServer(const http::UniqueSocket& socket) {
    WSAPOLLFD entry{socketOf(socket), POLLRDNORM, 0};
    if (::WSAPoll(&entry, 1, 0) <= 0) {
        return false;
    }
    // A hang-up or an error counts as closed without a look at the data still waiting.
    if ((entry.revents & (POLLHUP | POLLERR)) != 0) {
        return true;
    }
    char octet = 0;
    // The socket blocks, but the poll has just reported an event, so the peek need not wait. The
    // octet stays queued for a later receive.
    const int count = ::recv(socketOf(socket), &octet, 1, MSG_PEEK);
    return count == 0 || (count == SOCKET_ERROR && ::WSAGetLastError() == WSAECONNRESET);
}

void resetOnClose(const http::UniqueSocket& socket) {
    // Lingering for zero seconds turns the close into a reset and drops unsent data.
    const linger reset{1, 0};
    ::setsockopt(socketOf(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                 sizeof reset);
}

}  // namespace vistrel::support::client
