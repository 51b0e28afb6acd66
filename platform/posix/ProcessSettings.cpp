#include "platform/os/ProcessSettings.h"

#include "platform/posix/ProcessSignals.h"

namespace vistrel::os {

void setProcessSettings() {
    posix::setProcessSignals();
}

}  // namespace vistrel::os
