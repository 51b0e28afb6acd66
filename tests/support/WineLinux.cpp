#include "tests/support/Wine.h"

namespace vistrel::support {

bool runningUnderWine() {
    return false;
}

}  // namespace vistrel::support
