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

// Whether SamePath takes a and b for one path.
struct TSameCase {
    std::string a;
    std::string b;
    bool same;
};

// What WithTrailingSeparator makes of folder.
struct TTrailingCase {
    std::string folder;
    std::string withSeparator;
};

// The cases of the system's own separators and case rule (PathTextTest*.cpp); PathTextTest runs
// them after the ones that hold on both systems.
struct TSystemCases {
    std::vector<TBelowCase> below;
    std::vector<TSameCase> same;
    std::vector<TTrailingCase> trailing;
};
TSystemCases SystemCases();

}  // namespace vistrel::app
