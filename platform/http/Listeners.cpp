#include "platform/http/Listeners.h"

#include <system_error>
#include <utility>

#include "platform/http/Socket.h"

namespace vistrel::http {
namespace {

constexpr char kAnyIpv4[] = "0.0.0.0";
constexpr char kAnyIpv6[] = "::";
constexpr char kLoopbackIpv4[] = "127.0.0.1";
constexpr char kLoopbackIpv6[] = "::1";

// An IPv4 listener and its IPv6 counterpart on one port; the latter only where the machine has
// IPv6.
std::vector<UniqueSocket> openPair(const std::string& ipv4, const std::string& ipv6,
                                   std::uint16_t port) {
    for (int attempt = 1;; ++attempt) {
        std::vector<UniqueSocket> listeners;
        listeners.push_back(openListener(ipv4, port));
        try {
            listeners.push_back(openListener(ipv6, boundPort(listeners.front())));
        } catch (const std::system_error& failure) {
            if (meansNoIpv6(failure.code())) {
                return listeners;
            }
            if (port != 0 || !meansPortTaken(failure.code()) || attempt == kFreePortAttempts) {
                throw;
            }
            continue;  // the system's free port is someone's on the other address: another one
        }
        return listeners;
    }
}

}  // namespace

std::vector<UniqueSocket> openListeners(const std::string& address, std::uint16_t port) {
    if (address == kAnyIpv4 || address == kAnyIpv6) {
        return openPair(kAnyIpv4, kAnyIpv6, port);
    }
    if (address == kLoopbackIpv4 || address == kLoopbackIpv6) {
        return openPair(kLoopbackIpv4, kLoopbackIpv6, port);
    }
    std::vector<UniqueSocket> listeners;
    listeners.push_back(openListener(address, port));
    return listeners;
}

}  // namespace vistrel::http
