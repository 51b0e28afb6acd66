#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vistrel::app {

// What PathBelow answers for path under folder.
struct TBelowCase {
    const char* path;
    const char* folder;
    std::optional<std::string> below;
};

// The cases of the system's own separators and case rule (PathTextTest*.cpp); PathTextTest runs
// them after the ones that hold on both systems.
std::vector<TBelowCase> SystemBelowCases();

}  // namespace vistrel::app
