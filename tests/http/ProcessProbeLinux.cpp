#include "ProcessProbe.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/Sanitizers.h"

#ifdef VISTREL_SANITIZED_HEAP
#include <sanitizer/allocator_interface.h>
#endif

namespace vistrel::http::test {

namespace fs = std::filesystem;

std::size_t heldBytes() {
#ifdef VISTREL_SANITIZED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;  // the iterator's own descriptor counted too
}

std::size_t openSockets() {
    std::size_t sockets = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error).string().rfind("socket:", 0) == 0) {
            ++sockets;
        }
    }
    return sockets;
}

std::size_t unreadOctets(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    std::size_t unread = 0;
    const auto portOf = [](const std::string& address) {
        return std::stoul(address.substr(address.find(':') + 1), nullptr, 16);
    };
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const std::size_t colon = queues.find(':');
        const std::size_t sending = std::stoul(queues.substr(0, colon), nullptr, 16);
        const std::size_t receiving = std::stoul(queues.substr(colon + 1), nullptr, 16);
        if (portOf(local) == port) {
            unread += receiving;
        } else if (portOf(remote) == port) {
            unread += sending;
        }
    }
    return unread;
}

}  // namespace vistrel::http::test
