#include "app/core/AllowedFolders.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "app/core/PathForm.h"
#include "platform/os/RealPath.h"
#include "platform/os/Utf8Path.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

// A root's real path as the system names an opened folder, the same form a photo's and a watched
// folder's path take (a mapped drive or a junction named by its target): the deepest part that
// opens is resolved by the system, the missing tail below it taken as written. Nothing when the
// root may not be reached, so that a root naming a device is never opened; a share is never
// opened above its share name.
std::optional<fs::path> RealRoot(const std::string& root) {
    if (PathFormOf(root) != TPathForm::Local && PathFormOf(root) != TPathForm::Network) {
        return std::nullopt;
    }
    fs::path candidate;
    try {
        candidate = os::utf8Path(root);
    } catch (const std::system_error&) {
        return std::nullopt;  // no file has that name
    }
    std::error_code error;
    candidate = fs::absolute(candidate, error);
    if (error) {
        return std::nullopt;
    }
    const bool network = PathFormOf(root) == TPathForm::Network;
    fs::path tail;
    for (;;) {
        if (network && !candidate.has_relative_path()) {
            return (candidate / tail).lexically_normal();
        }
        if (const auto real = os::realFolderPath(os::utf8Of(candidate))) {
            try {
                return (os::utf8Path(*real) / tail).lexically_normal();
            } catch (const std::system_error&) {
                return std::nullopt;
            }
        }
        if (!candidate.has_relative_path()) {
            return (candidate / tail).lexically_normal();
        }
        tail = candidate.filename() / tail;
        candidate = candidate.parent_path();
    }
}

// The path's named parts after resolving it; nothing when it cannot be resolved.
std::optional<std::vector<fs::path>> RealParts(const std::string& folder) {
    const auto real = RealRoot(folder);
    if (!real) {
        return std::nullopt;
    }
    std::vector<fs::path> parts;
    for (const fs::path& part : *real) {
        // A trailing "/" shows up as an empty part.
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

// Whether a and b name one share: server and share alike, as SameName compares names.
bool SameShare(const TShareName& a, const TShareName& b) {
    try {
        return SameName(os::utf8Path(a.server), os::utf8Path(b.server)) &&
               SameName(os::utf8Path(a.share), os::utf8Path(b.share));
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

TAllowedFolders::TAllowedFolders(std::vector<std::string> roots, bool anyLimit)
    : roots_(std::move(roots)), anyLimit_(anyLimit || !roots_.empty()) {}

bool TAllowedFolders::MayReach(const std::string& folder) const {
    switch (PathFormOf(folder)) {
        case TPathForm::Local:
            return true;
        case TPathForm::Device:
        case TPathForm::DriveRelative:
            return false;
        case TPathForm::Network:
            break;
    }
    if (!anyLimit_) {
        return true;  // a clinic may watch a share, as without settings it always could
    }
    const auto share = WindowsShareOf(folder);
    return share && std::any_of(roots_.begin(), roots_.end(), [&share](const std::string& root) {
               const auto rootShare = WindowsShareOf(root);
               return rootShare && SameShare(*rootShare, *share);
           });
}

bool TAllowedFolders::Allows(const std::string& folder) const {
    if (!MayReach(folder)) {
        return false;
    }
    if (!Limited()) {
        return true;
    }
    return Resolve(folder).has_value();
}

std::optional<std::string> TAllowedFolders::Resolve(const std::string& folder) const {
    if (folder.empty() || !MayReach(folder)) {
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
    fs::path real;
    try {
        real = os::utf8Path(realPath);
    } catch (const std::system_error&) {
        return false;
    }
    if (!real.is_absolute()) {
        return false;
    }
    std::vector<fs::path> parts;
    for (const fs::path& part : real.lexically_normal()) {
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
