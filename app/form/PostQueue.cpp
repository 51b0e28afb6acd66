#include "app/form/PostQueue.h"

#include <utility>

namespace vistrel::app {

bool TPostQueue::Push(TTask task) {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    return !std::exchange(wakeSent_, true);
}

std::deque<TPostQueue::TTask> TPostQueue::TakeAll() {
    const std::lock_guard lock(mutex_);
    wakeSent_ = false;
    return std::exchange(tasks_, {});
}

void TPostQueue::WakeLost() {
    const std::lock_guard lock(mutex_);
    wakeSent_ = false;
}

}  // namespace vistrel::app
