#pragma once

#include <cstdint>
#include <string>

#include "platform/posix/UniqueFd.h"

namespace vistrel::http {

// A non-blocking, close-on-exec listener on address (an IPv4 or IPv6 literal) and port (0: a free
// one), with SO_REUSEADDR (a restart binds while old connections linger in TIME_WAIT) and without
// SO_REUSEPORT (a second listener on the port fails). Throws std::system_error.
posix::UniqueFd openListener(const std::string& address, std::uint16_t port);

// The port a bound socket listens on.
std::uint16_t boundPort(int fd);

// True for an IPv6 socket.
bool isIpv6(int fd);

enum class AcceptError {
    None,
    TryLater,   // nothing pending
    Transient,  // the connection died before it was accepted; accept the next one
    Exhausted,  // out of descriptors or memory; pause before trying again
};

struct Accepted {
    posix::UniqueFd fd;  // non-blocking, close-on-exec
    AcceptError error = AcceptError::None;
};

Accepted acceptConnection(int listener);

}  // namespace vistrel::http
