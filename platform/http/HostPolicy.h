#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/Request.h"

namespace vistrel::http {

// Which Host a request may name, against DNS rebinding: a page on a name its owner points at this
// machine makes same-origin requests, with no Origin and its own name as Host. Without a list every
// Host passes. With one, a request passes only when its Host names an IP address (IPv4, or IPv6 in
// brackets), "localhost" or a name under ".localhost" (which resolve to this machine without any
// DNS), or a listed name; any port, names compared without regard to ASCII case and a final dot.
// A request without Host, or with one cut for length, does not pass. Immutable once made; read on
// the network thread.
class HostPolicy {
  public:
    HostPolicy() = default;
    // Names without a port (see isHostName).
    explicit HostPolicy(std::optional<std::vector<std::string>> allowed);

    bool allows(const Request& request) const;
    // The same for a Host header's value.
    bool allowsHost(std::string_view host) const;

  private:
    std::optional<std::vector<std::string>> allowed_;
};

// A DNS name (letters, digits, "-", "_" and dots; at most 253 octets, a final dot allowed) or an
// IPv4 address: what an allow-host value may be.
bool isHostName(std::string_view text);

}  // namespace vistrel::http
