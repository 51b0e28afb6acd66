#include "platform/posix/ProcessSignals.h"

#include <signal.h>

#include <cerrno>
#include <system_error>

namespace vistrel::posix {
namespace {

constexpr int kIgnoredSignals[] = {SIGPIPE, SIGIO};

int SetDisposition(int signal, void (*handler)(int)) noexcept {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    return sigaction(signal, &action, nullptr);
}

}  // namespace

void setProcessSignals() {
    for (const int signal : kIgnoredSignals) {
        if (SetDisposition(signal, SIG_IGN) != 0) {
            throw std::system_error(errno, std::generic_category(), "ignoring a signal");
        }
    }
}

void restoreProcessSignalsInChild() noexcept {
    for (const int signal : kIgnoredSignals) {
        SetDisposition(signal, SIG_DFL);
    }
}

}  // namespace vistrel::posix
