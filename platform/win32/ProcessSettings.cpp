#include "platform/os/ProcessSettings.h"

#include <winsock2.h>

#include <system_error>

namespace vistrel::os {

// Winsock counts its starts: Asio starts it again for its own sockets, and the settings' address
// parsing and the tests' raw clients find it started. Never cleaned up: it lives as long as the
// process, as the signal settings do on Linux.
void setProcessSettings() {
    WSADATA data = {};
    if (const int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
        throw std::system_error(error, std::system_category(), "cannot start Winsock");
    }
}

}  // namespace vistrel::os
