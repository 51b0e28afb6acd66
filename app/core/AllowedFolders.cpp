#include "app/core/AllowedFolders.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

// The path's named parts after resolving it; nothing when it cannot be resolved.
std::optional<std::vector<fs::path>> RealParts(const std::string& folder) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    if (error) {
        return std::nullopt;
    }
    const fs::path real = fs::weakly_canonical(absolute, error);
    if (error) {
        return std::nullopt;
    }
    std::vector<fs::path> parts;
    for (const fs::path& part : real) {
        // A trailing "/" shows up as an empty part.
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

}  // namespace

TAllowedFolders::TAllowedFolders(std::vector<std::string> roots) : roots_(std::move(roots)) {}

bool TAllowedFolders::Allows(const std::string& folder) const {
    if (!Limited()) {
        return true;
    }
    if (folder.empty()) {
        return false;
    }
    const auto parts = RealParts(folder);
    if (!parts) {
        return false;
    }
    for (const std::string& root : roots_) {
        const auto rootParts = RealParts(root);
        if (rootParts && rootParts->size() <= parts->size() &&
            std::equal(rootParts->begin(), rootParts->end(), parts->begin())) {
            return true;
        }
    }
    return false;
}

}  // namespace vistrel::app
