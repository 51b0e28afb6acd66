#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/http/UniqueSocket.h"

namespace vistrel::http {

// How often a listen on an IPv4 address and its IPv6 counterpart picks a free port again when the
// system's choice for the first one is taken on the other (port 0 only; a named port is never
// retried).
inline constexpr int kFreePortAttempts = 16;

// The listeners a listen on address (an IPv4 or IPv6 literal) and port opens, all on one port:
// - every interface ("0.0.0.0" or "::") and loopback ("127.0.0.1" or "::1"): the IPv4 address and
//   its IPv6 counterpart, the latter only where the machine has IPv6. Browsers try "::1" first for
//   localhost, and any local user could otherwise listen there on the same port and take the
//   page's requests. Two sockets rather than one dual-stack socket: each family is served alike on
//   every system, whatever its default for IPv4 clients on IPv6 sockets;
// - any other address: that one alone.
// Throws std::system_error as openListener does; a listener another program holds on the
// counterpart makes the whole listen fail.
std::vector<UniqueSocket> openListeners(const std::string& address, std::uint16_t port);

}  // namespace vistrel::http
