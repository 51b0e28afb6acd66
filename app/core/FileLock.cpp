#include "app/core/FileLock.h"

namespace vistrel::app {

bool TFileLockTest::IsFileLocked(const std::string& path) {
    const std::optional<TOpenProbe> probe = probe_(path);
    if (!probe) {
        return false;
    }
    switch (probe->answer) {
        case TOpenByOthers::No:
            return false;
        case TOpenByOthers::Yes:
            return true;
        case TOpenByOthers::Unknown:
            break;
    }
    const TClock::time_point now = now_();
    const auto seen = lastUnknown_.find(path);
    if (seen != lastUnknown_.end() && seen->second.stamp == probe->stamp) {
        if (now - seen->second.since < kSettleTime) {
            return true;
        }
        lastUnknown_.erase(seen);
        return false;
    }
    if (seen == lastUnknown_.end() && lastUnknown_.size() >= kRememberedStamps) {
        lastUnknown_.clear();  // entries of files long gone; at worst one more pass for the rest
    }
    lastUnknown_[path] = {probe->stamp, now};
    return true;
}

}  // namespace vistrel::app
