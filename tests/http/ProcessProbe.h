#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace vistrel::http::test {

// From /proc on Linux (ProcessProbeLinux.cpp); eventually() serves every system.

// What the process holds: its resident size, or under a sanitizer (whose allocator keeps freed
// memory in quarantine on purpose) the bytes allocated and not yet freed.
std::size_t heldBytes();

// Descriptors of this process, and of those the sockets.
std::size_t openDescriptors();
std::size_t openSockets();

// Octets sent to the port that its side has not read yet, over every IPv4 connection.
std::size_t unreadOctets(std::uint16_t port);

// Polls until done() holds, for at most a generous while; false when it never did.
template <typename Done>
bool eventually(Done done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace vistrel::http::test
