#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/http/UniqueSocket.h"

namespace vistrel::http {

// How often a listen on both loopback addresses picks a free port again when the system's choice
// for the first one is taken on the other (port 0 only; a named port is never retried).
inline constexpr int kFreePortAttempts = 16;

// The listeners a listen on address (an IPv4 or IPv6 literal) and port opens, all on one port:
// - every interface ("0.0.0.0" or "::"): one socket on "::" that serves IPv4 clients too, or one
//   on "0.0.0.0" where the machine has no IPv6;
// - loopback ("127.0.0.1" or "::1"): both, the IPv6 one only where the machine has IPv6. Browsers
//   try "::1" first for localhost, and any local user could listen there on the same port and
//   take the page's requests;
// - any other address: that one alone.
// Throws std::system_error as openListener does; a listener another program holds on the other
// loopback address makes the whole listen fail.
std::vector<UniqueSocket> openListeners(const std::string& address, std::uint16_t port);

}  // namespace vistrel::http
