#include "Process.h"
#include "platform/posix/ProcessSignals.h"

namespace vistrel::bench {

void prepareProcess() {
    posix::setProcessSignals();
}

std::vector<std::string> utf8Arguments(int argc, char* argv[]) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace vistrel::bench
