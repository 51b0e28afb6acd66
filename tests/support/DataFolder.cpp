/*
 * Joins sample paths onto VISTREL_SOURCE_DIR, a macro fixed at compile time, without checking that
 * they exist.
 */
#include "tests/support/DataFolder.h"

namespace vistrel::support {

std::filesystem::path sourceDir() {
    return VISTREL_SOURCE_DIR;
}

std::filesystem::path dataDir() {
    return sourceDir() / "tests" / "data";
}

std::filesystem::path dataPath(const std::string& relative) {
    return dataDir() / relative;
}

}  // namespace vistrel::support
