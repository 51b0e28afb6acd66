#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/http/IpLiteral.h"

namespace vistrel::http {

// InetPtonA parses without Winsock started.
bool parseAddress(IpFamily family, const char* literal, IpOctets& octets) {
    return ::InetPtonA(family == IpFamily::V4 ? AF_INET : AF_INET6, literal, octets.data()) == 1;
}

}  // namespace vistrel::http
