/*
 * Sets a variable through setenv, whose last argument 1 makes it replace an existing value.
 */
#include <stdlib.h>

#include <stdexcept>

#include "tests/support/Environment.h"

namespace vistrel::support {

void setEnvironment(const std::string& name, const std::string& value) {
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
        throw std::runtime_error("cannot set " + name);
    }
}

}  // namespace vistrel::support
