#include "watch/AbortEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "watch/DirectoryWatch.h"
#include "watch/ErrorText.h"

namespace vistrel::watch {

TAbortEvent::TAbortEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_) {
        throw TWatchError("Cannot create the stop signal of the folder watcher: " +
                          SystemErrorText(errno));
    }
}

void TAbortEvent::Set() {
    {
        std::lock_guard lock(gate_);
        set_.store(true, std::memory_order_release);
    }
    const std::uint64_t one = 1;
    // The counter cannot overflow from a handful of writes; a failed write leaves the flag, which
    // the worker also tests between its steps.
    [[maybe_unused]] const ssize_t written = write(fd_.get(), &one, sizeof one);
}

void TAbortEvent::PostUnlessSet(const std::function<void()>& post) {
    std::lock_guard lock(gate_);
    if (!set_.load(std::memory_order_acquire)) {
        post();
    }
}

}  // namespace vistrel::watch
