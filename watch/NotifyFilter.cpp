#include "watch/NotifyFilter.h"

#include <sys/inotify.h>

namespace vistrel::watch {

namespace {
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
}

std::uint32_t InotifyMask(std::uint32_t filter, bool watchSubTree) {
    std::uint32_t mask = IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF;
    if ((filter & (kFilterFileName | kFilterDirName)) != 0 || watchSubTree) {
        mask |= kNameEvents;
    }
    if ((filter & (kFilterAttributes | kFilterSecurity)) != 0) {
        mask |= IN_ATTRIB;
    }
    if ((filter & (kFilterSize | kFilterLastWrite)) != 0) {
        mask |= IN_MODIFY;
    }
    return mask;
}

bool IsReported(std::uint32_t inotifyMask, std::uint32_t filter) {
    if ((inotifyMask & kNameEvents) != 0) {
        const bool isFolder = (inotifyMask & IN_ISDIR) != 0;
        return (filter & (isFolder ? kFilterDirName : kFilterFileName)) != 0;
    }
    if ((inotifyMask & IN_ATTRIB) != 0) {
        return (filter & (kFilterAttributes | kFilterSecurity)) != 0;
    }
    if ((inotifyMask & IN_MODIFY) != 0) {
        return (filter & (kFilterSize | kFilterLastWrite)) != 0;
    }
    return false;
}

}  // namespace vistrel::watch
