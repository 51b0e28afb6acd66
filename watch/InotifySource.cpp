#include "watch/InotifySource.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/posix/RetryOnInterrupt.h"

namespace vistrel::watch {

TInotifySource::TInotifySource() : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (!fd_) {
        throw std::system_error(errno, std::generic_category(), "inotify_init1");
    }
}

int TInotifySource::AddWatch(const std::string& path, std::uint32_t mask) {
    const int watch = inotify_add_watch(fd_.get(), path.c_str(), mask);
    return watch >= 0 ? watch : -errno;
}

void TInotifySource::RemoveWatch(int watch) {
    // EINVAL only means the kernel dropped the watch already (its folder is gone).
    inotify_rm_watch(fd_.get(), watch);
}

TWatchEventSource::WaitResult TInotifySource::Wait(int abortFd, int timeoutMs, int* error) {
    return WaitReadable(fd_.get(), -1, abortFd, timeoutMs, error);
}

long TInotifySource::Read(std::span<std::byte> buffer) {
    const ssize_t count = read(fd_.get(), buffer.data(), buffer.size());
    return count >= 0 ? static_cast<long>(count) : -errno;
}

std::size_t TInotifySource::Pending() {
    int bytes = 0;
    if (ioctl(fd_.get(), FIONREAD, &bytes) != 0 || bytes < 0) {
        return 0;
    }
    return static_cast<std::size_t>(bytes);
}

TWatchEventSource::WaitResult WaitReadable(int fd, int extraFd, int abortFd, int timeoutMs,
                                           int* error, bool* extraReady) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    pollfd fds[3] = {{abortFd, POLLIN, 0}, {fd, POLLIN, 0}, {extraFd, POLLIN, 0}};
    const int ready = posix::retryOnInterrupt([&] {
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        return poll(fds, extraFd >= 0 ? 3 : 2, wait);
    });
    if (ready < 0) {
        *error = errno;
        return TWatchEventSource::WaitResult::Failed;
    }
    if (ready == 0) {
        return TWatchEventSource::WaitResult::TimedOut;
    }
    if (fds[0].revents != 0) {
        return TWatchEventSource::WaitResult::Aborted;
    }
    if (extraReady != nullptr) {
        *extraReady = extraFd >= 0 && fds[2].revents != 0;
    }
    if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0) {
        *error = (fds[1].revents & POLLNVAL) != 0 ? EBADF : EIO;
        return TWatchEventSource::WaitResult::Failed;
    }
    return TWatchEventSource::WaitResult::Ready;
}

}  // namespace vistrel::watch
