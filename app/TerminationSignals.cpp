#include "TerminationSignals.h"

#include "platform/http/OpenFileLimit.h"
#include "platform/posix/ProcessSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace vistrel::app {
namespace {

sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// Runs in the child of every fork(), which is how programs are started from here (Qt starts the
// URL opener of the About window's link with a double fork). A mask and ignored signals survive
// exec, so without this a browser opened from the link would never see the session's SIGTERM,
// and a child would inherit the ignored signals of posix::setProcessSignals and the raised limit
// of open descriptors that only this program wants. The parent is untouched: nothing here can let
// a termination signal past the descriptor. Only async-signal-safe calls, since the child of a
// threaded process may run nothing else.
void RestoreChildSignals() {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    posix::restoreProcessSignalsInChild();
    http::restoreOpenFileLimit();
}

}  // namespace

void TTerminationSignals::BlockInThisThread() {
    static const int forkHandler = pthread_atfork(nullptr, nullptr, &RestoreChildSignals);
    if (forkHandler != 0) {
        throw std::runtime_error(std::string("Cannot prepare child processes: ") +
                                 std::strerror(forkHandler));
    }
    const sigset_t set = TerminationSet();
    const int result = pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (result != 0) {
        throw std::runtime_error(std::string("Cannot block termination signals: ") +
                                 std::strerror(result));
    }
}

TTerminationSignals::TTerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    const sigset_t set = TerminationSet();
    fd_ = posix::UniqueFd(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_) {
        const int error = errno;
        throw std::runtime_error(std::string("Cannot receive termination signals: ") +
                                 std::strerror(error));
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        ReadSignals();
    });
}

TTerminationSignals::~TTerminationSignals() {
    notifier_.reset();  // before the descriptor it watches is closed
}

void TTerminationSignals::ReadSignals() {
    signalfd_siginfo info;
    bool received = false;
    while (::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        received = true;
    }
    if (received && onSignal_) {
        onSignal_();
    }
}

}  // namespace vistrel::app
