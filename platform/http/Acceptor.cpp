#include "platform/http/Acceptor.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/http/Limits.h"
#include "platform/http/PosixSocket.h"

namespace vistrel::http::detail {

namespace {

posix::UniqueFd openStopEvent() {
    posix::UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!event) {
        throw std::system_error(errno, std::generic_category(), "cannot create an eventfd");
    }
    return event;
}

constexpr long long nanoseconds(std::chrono::nanoseconds duration) {
    return static_cast<long long>(duration.count());
}

}  // namespace

Acceptor::Acceptor(posix::UniqueFd listener, Deliver deliver)
    : listener_(std::move(listener)), stopEvent_(openStopEvent()), deliver_(std::move(deliver)) {
    thread_ = std::thread([this] { run(); });
}

Acceptor::~Acceptor() {
    stop();
}

void Acceptor::stop() {
    if (!thread_.joinable()) {
        return;
    }
    const std::uint64_t one = 1;
    while (::write(stopEvent_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
}

void Acceptor::run() {
    std::vector<posix::UniqueFd> batch;
    for (;;) {
        if (!pause(POLLIN, -1)) {
            return;
        }
        const bool exhausted = !acceptPending(batch);
        if (!batch.empty()) {
            deliver_(std::move(batch));
            batch.clear();
        }
        // Out of descriptors: the pending connections stay queued; try again later instead of
        // spinning on a listener that stays readable.
        if (exhausted && !pause(0, nanoseconds(kAcceptPause))) {
            return;
        }
    }
}

bool Acceptor::acceptPending(std::vector<posix::UniqueFd>& batch) {
    for (;;) {
        Accepted accepted = acceptConnection(listener_.get());
        switch (accepted.error) {
            case AcceptError::None:
                batch.push_back(std::move(accepted.fd));
                break;
            case AcceptError::Transient:
                break;
            case AcceptError::TryLater:
                return true;
            case AcceptError::Exhausted:
                return false;
        }
    }
}

bool Acceptor::pause(int listenerEvents, long long timeoutNanoseconds) {
    pollfd watched[2] = {{stopEvent_.get(), POLLIN, 0},
                         {listener_.get(), short(listenerEvents), 0}};
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(timeoutNanoseconds / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(timeoutNanoseconds % 1'000'000'000);
    const int ready = ::ppoll(watched, listenerEvents != 0 ? 2 : 1,
                              timeoutNanoseconds < 0 ? nullptr : &timeout, nullptr);
    if (ready < 0 && errno != EINTR) {
        // Out of memory for the wait itself: go on a moment later rather than spin.
        timespec pauseTime{0, 1'000'000};
        ::nanosleep(&pauseTime, nullptr);
    }
    return (watched[0].revents & POLLIN) == 0;
}

}  // namespace vistrel::http::detail
