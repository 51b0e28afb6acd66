#pragma once

#include "platform/posix/UniqueFd.h"
#include "watch/WatchEventSource.h"

namespace vistrel::watch {

// The kernel's change records: one inotify descriptor, owned, not inherited by child programs.
class TInotifySource : public TWatchEventSource {
  public:
    TInotifySource();  // throws std::system_error with errno when inotify cannot be set up
    TInotifySource(const TInotifySource&) = delete;
    TInotifySource& operator=(const TInotifySource&) = delete;

    int AddWatch(const std::string& path, std::uint32_t mask) override;
    void RemoveWatch(int watch) override;
    WaitResult Wait(int abortFd, int timeoutMs, int* error) override;
    long Read(std::span<std::byte> buffer) override;
    std::size_t Pending() override;

    int Fd() const { return fd_.get(); }

  private:
    posix::UniqueFd fd_;
};

// Waits for fd or abortFd to become readable, retrying waits that a signal interrupted; the abort
// wins when both are readable. Shared with sources that wrap this one.
TWatchEventSource::WaitResult WaitReadable(int fd, int extraFd, int abortFd, int timeoutMs,
                                           int* error, bool* extraReady = nullptr);

}  // namespace vistrel::watch
