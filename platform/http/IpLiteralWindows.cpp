#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "platform/http/IpLiteral.h"

namespace vistrel::http {

std::optional<IpOctets> readIpLiteral(IpFamily family, std::string_view text) {
    // Longer than any address literal: also keeps the copy below small.
    if (text.size() > INET6_ADDRSTRLEN) {
        return std::nullopt;
    }
    const std::string literal(text);
    IpOctets octets{};
    // InetPtonA parses without Winsock started.
    if (::InetPtonA(family == IpFamily::V4 ? AF_INET : AF_INET6, literal.c_str(), octets.data()) !=
        1) {
        return std::nullopt;
    }
    return octets;
}

}  // namespace vistrel::http
