#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/http/IpLiteral.h"

namespace vistrel::http {

bool parseAddress(IpFamily family, const char* literal, IpOctets& octets) {
    return ::inet_pton(family == IpFamily::V4 ? AF_INET : AF_INET6, literal, octets.data()) == 1;
}

}  // namespace vistrel::http
