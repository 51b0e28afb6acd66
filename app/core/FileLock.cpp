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
    const bool settled =
        lastUnknown_ && lastUnknown_->path == path && lastUnknown_->stamp == probe->stamp;
    if (settled) {
        lastUnknown_.reset();
        return false;
    }
    lastUnknown_ = TSeen{path, probe->stamp};
    return true;
}

}  // namespace vistrel::app
