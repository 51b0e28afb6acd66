#include "app/core/AllowedFolders.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/os/RealPath.h"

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
    return Resolve(folder).has_value();
}

std::optional<std::string> TAllowedFolders::Resolve(const std::string& folder) const {
    if (folder.empty()) {
        return std::nullopt;
    }
    // Asked of the folder opened, not of its name: in "missing/../link" the text after a missing
    // part is no path the system would take, and only the open shows where the link leads.
    const auto real = os::realFolderPath(folder);
    if (!real || !Holds(*real)) {
        return std::nullopt;
    }
    return real;
}

bool TAllowedFolders::Holds(const std::string& realPath) const {
    if (!Limited()) {
        return true;
    }
    if (!fs::path(realPath).is_absolute()) {
        return false;
    }
    std::vector<fs::path> parts;
    for (const fs::path& part : fs::path(realPath).lexically_normal()) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return Contains(parts);
}

bool TAllowedFolders::Contains(const std::vector<std::filesystem::path>& parts) const {
    for (const std::string& root : roots_) {
        const auto rootParts = RealParts(root);
        if (rootParts && rootParts->size() <= parts.size() &&
            std::equal(rootParts->begin(), rootParts->end(), parts.begin(), SameName)) {
            return true;
        }
    }
    return false;
}

}  // namespace vistrel::app
