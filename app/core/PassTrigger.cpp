#include "app/core/PassTrigger.h"

namespace vistrel::app {

void TPassTrigger::Request() {
    if (running_ > 0) {
        wanted_ = true;
        return;
    }
    if (queued_) {
        return;
    }
    post_();
    queued_ = true;  // only once posted: a post that failed must not silence later signs
}

bool TPassTrigger::Fire() {
    queued_ = false;
    if (running_ > 0) {
        // Inside a pass's turn between two files: that pass looks at the queue again anyway, but
        // the files it passed over only the next one does.
        wanted_ = true;
        return false;
    }
    return true;
}

bool TPassTrigger::TakeWanted() {
    const bool wanted = wanted_;
    wanted_ = false;
    return wanted;
}

}  // namespace vistrel::app
