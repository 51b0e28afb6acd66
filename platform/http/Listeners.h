#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/http/UniqueSocket.h"

namespace vistrel::http {

// Whether a listener's failure says another socket holds the address and port (on Windows also
// the refusal an exclusive listener of another program gives).
bool meansPortTaken(const std::error_code& code);

// How often a listen on an IPv4 address and its IPv6 counterpart picks a free port again when the
// system's choice for the first one is taken on the other (port 0 only; a named port is never
// retried).
inline constexpr int kFreePortAttempts = 16;

// How long a listen on a named port goes on trying while the system says the port is in use, and
// the pause between tries. A copy of the program that is still ending (Exit then start, an
// upgrade) lets go of the port within moments; a port another program holds stays taken, and the
// listen fails as before, this much later.
inline constexpr std::chrono::milliseconds kPortTakenRetryTime{3000};
inline constexpr std::chrono::milliseconds kPortTakenRetryPause{100};

// Calls open until it returns; again after each pause while it throws std::system_error saying
// the port is taken (meansPortTaken) and the pauses have not yet reached retryTime. Any other
// failure, and the last one, is thrown. pause waits the time it is given.
std::vector<UniqueSocket> retryWhilePortTaken(
    const std::function<std::vector<UniqueSocket>()>& open, std::chrono::milliseconds retryTime,
    std::chrono::milliseconds step, const std::function<void(std::chrono::milliseconds)>& pause);

// The listeners a listen on address (an IPv4 or IPv6 literal) and port opens, all on one port:
// - every interface ("0.0.0.0" or "::") and loopback ("127.0.0.1" or "::1"): the IPv4 address and
//   its IPv6 counterpart, the latter only where the machine has IPv6. Browsers try "::1" first for
//   localhost, and any local user could otherwise listen there on the same port and take the
//   page's requests. Two sockets rather than one dual-stack socket: each family is served alike on
//   every system, whatever its default for IPv4 clients on IPv6 sockets;
// - any other address: that one alone.
// Throws std::system_error as openListener does; a listener another program holds on the
// counterpart makes the whole listen fail. A named port found taken is tried again for
// kPortTakenRetryTime.
std::vector<UniqueSocket> openListeners(const std::string& address, std::uint16_t port);

}  // namespace vistrel::http
