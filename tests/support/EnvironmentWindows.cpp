#include <stdlib.h>

#include <stdexcept>

#include "tests/support/Environment.h"

namespace vistrel::support {

// The C library's copy, which its time functions read (SetEnvironmentVariableW does not reach it).
void setEnvironment(const std::string& name, const std::string& value) {
    if (::_putenv_s(name.c_str(), value.c_str()) != 0) {
        throw std::runtime_error("cannot set " + name);
    }
}

}  // namespace vistrel::support
