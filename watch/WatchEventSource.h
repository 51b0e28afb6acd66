#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vistrel::watch {

// Where the worker gets its change records from: inotify in the program, a scripted source in
// tests (which cannot make the kernel's queue overflow on demand). Records have the layout of
// struct inotify_event. Used by the worker thread only, after construction on the starting thread.
class TWatchEventSource {
  public:
    enum class WaitResult { Ready, Aborted, TimedOut, Failed };

    virtual ~TWatchEventSource() = default;

    // The watch descriptor, or -errno.
    virtual int AddWatch(const std::string& path, std::uint32_t mask) = 0;
    virtual void RemoveWatch(int watch) = 0;
    // Waits until records can be read or abortFd becomes readable (the abort wins when both are);
    // timeoutMs < 0 waits without limit. On Failed, *error holds errno.
    virtual WaitResult Wait(int abortFd, int timeoutMs, int* error) = 0;
    // One read into buffer: the number of bytes, or -errno.
    virtual long Read(std::span<std::byte> buffer) = 0;
    // Bytes queued and not yet read.
    virtual std::size_t Pending() = 0;
};

}  // namespace vistrel::watch
