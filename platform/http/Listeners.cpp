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

// Both loopback listeners on one port: the given address first, then its counterpart.
std::vector<UniqueSocket> openLoopback(const std::string& first, const std::string& other,
                                       std::uint16_t port) {
    for (int attempt = 1;; ++attempt) {
        std::vector<UniqueSocket> listeners;
        listeners.push_back(openListener(first, port));
        try {
            listeners.push_back(openListener(other, boundPort(listeners.front())));
        } catch (const std::system_error& failure) {
            if (other == kLoopbackIpv6 && meansNoIpv6(failure.code())) {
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
    std::vector<UniqueSocket> listeners;
    if (address == kAnyIpv4 || address == kAnyIpv6) {
        try {
            listeners.push_back(openListener(kAnyIpv6, port));
        } catch (const std::system_error& failure) {
            if (!meansNoIpv6(failure.code())) {
                throw;
            }
            listeners.push_back(openListener(kAnyIpv4, port));
        }
        return listeners;
    }
    if (address == kLoopbackIpv4) {
        return openLoopback(kLoopbackIpv4, kLoopbackIpv6, port);
    }
    if (address == kLoopbackIpv6) {
        return openLoopback(kLoopbackIpv6, kLoopbackIpv4, port);
    }
    listeners.push_back(openListener(address, port));
    return listeners;
}

}  // namespace vistrel::http
