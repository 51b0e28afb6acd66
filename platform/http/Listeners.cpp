#include "platform/http/Listeners.h"

#include <system_error>
#include <thread>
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

std::vector<UniqueSocket> openOnce(const std::string& address, std::uint16_t port) {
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

}  // namespace

std::vector<UniqueSocket> retryWhilePortTaken(
    const std::function<std::vector<UniqueSocket>()>& open, std::chrono::milliseconds retryTime,
    std::chrono::milliseconds step, const std::function<void(std::chrono::milliseconds)>& pause) {
    std::chrono::milliseconds waited{0};
    for (;;) {
        try {
            return open();
        } catch (const std::system_error& failure) {
            if (!meansPortTaken(failure.code()) || waited + step > retryTime) {
                throw;
            }
        }
        pause(step);
        waited += step;
    }
}

std::vector<UniqueSocket> openListeners(const std::string& address, std::uint16_t port) {
    if (port == 0) {
        return openOnce(address, port);  // a free port is found by the system, never waited for
    }
    return retryWhilePortTaken(
        [&] {
            return openOnce(address, port);
        },
        kPortTakenRetryTime, kPortTakenRetryPause,
        [](std::chrono::milliseconds time) {
            std::this_thread::sleep_for(time);
        });
}

}  // namespace vistrel::http
