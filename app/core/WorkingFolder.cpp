#include "app/core/WorkingFolder.h"

#include <stdexcept>

#include "app/core/WorkingFolderSystem.h"

namespace vistrel::app {
namespace {

bool IsDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !text.empty();
}

// Six characters after the prefix, as mkostemp makes them (and its Windows counterpart).
bool IsTemporaryName(std::string_view name, std::string_view prefix) {
    return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

}  // namespace

bool IsOwnEntryName(std::string_view name) {
    if (name == "success.jpg" || name == "version.jpg") {
        return true;
    }
    if (IsTemporaryName(name, ".converting-") || IsTemporaryName(name, ".marker-")) {
        return true;
    }
    // "yyyymmdd-hhnnsszzz.jpg"
    return name.size() == 22 && name.ends_with(".jpg") && IsDigits(name.substr(0, 8)) &&
           name[8] == '-' && IsDigits(name.substr(9, 9));
}

std::string ParentOf(const std::string& folder) {
    const std::string path = WithoutTrailingSeparator(folder);
    const std::size_t separator = path.find_last_of(kFolderSeparators);
    if (separator == std::string::npos) {
        return ".";
    }
    return path.substr(0, IsRootSeparator(path, separator) ? separator + 1 : separator);
}

std::vector<std::string> PrepareTempDir(const std::string& tempDir,
                                        const std::function<void()>& betweenAttempts) {
    const TFolderRules rules;
    const std::string path = WithoutTrailingSeparator(tempDir);
    rules.PrepareDataFolder(ParentOf(path));
    rules.RemoveLinkNamedTemp(path);
    std::string error;
    for (int attempt = 1;; ++attempt) {
        rules.MakeFolder(path);
        if (const THeldFolder folder = rules.OpenTempFolder(path, error)) {
            return rules.EmptyOwnEntries(*folder, path);
        }
        if (attempt == kCreateAttempts) {
            break;
        }
        betweenAttempts();
    }
    throw std::runtime_error("Cannot create the folder \"" + tempDir + "\": " + error);
}

bool RestoreTempDir(const std::string& tempDir) {
    const TFolderRules rules;
    const std::string path = WithoutTrailingSeparator(tempDir);
    rules.PrepareDataFolder(ParentOf(path));
    std::string error;
    if (rules.OpenTempFolder(path, error)) {
        return false;
    }
    const bool made = rules.MakeFolder(path);
    if (!rules.OpenTempFolder(path, error)) {
        throw std::runtime_error("Cannot create the folder \"" + tempDir + "\": " + error);
    }
    return made;
}

}  // namespace vistrel::app
