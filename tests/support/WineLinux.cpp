#include "tests/support/Wine.h"

namespace vistrel::support {

bool underWine() {
    return false;
}

}  // namespace vistrel::support
