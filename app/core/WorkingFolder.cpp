#include "app/core/WorkingFolder.h"

#include <stdexcept>
#include <utility>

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

std::string EntryNameIn(const os::HeldFolder& folder, const std::string& path) {
    if (!folder.held() || !path.starts_with(folder.path())) {
        return {};
    }
    return path.substr(folder.path().size());
}

std::optional<TFolderId> FolderIdOf(const os::HeldFolder& folder) {
    if (!folder.identity()) {
        return std::nullopt;
    }
    return TFolderId{folder.identity()->device, folder.identity()->index};
}

bool IsOwnEntryName(std::string_view name) {
    if (name == kSuccessImageName || name == kVersionImageName) {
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

namespace {

// The checked folder held for the rest of the run, spelt as tempDir: the same folder, or none.
os::HeldFolder Hold(const TFolderHandle& checked, const std::string& tempDir) {
    os::HeldFolder held = os::HeldFolder::open(tempDir);
    if (held.identity() != IdentityOf(checked)) {
        throw TUnsafeFolderError("the working folder " + tempDir + " changed while it was checked");
    }
    return held;
}

}  // namespace

TPreparedFolder PrepareTempDir(const std::string& tempDir,
                               const std::function<void()>& betweenAttempts) {
    const TFolderRules rules;
    const std::string path = WithoutTrailingSeparator(tempDir);
    rules.PrepareDataFolder(ParentOf(path));
    rules.RemoveLinkNamedTemp(path);
    std::string error;
    for (int attempt = 1;; ++attempt) {
        rules.MakeFolder(path);
        if (const THeldFolder folder = rules.OpenTempFolder(path, error)) {
            os::HeldFolder held = Hold(*folder, tempDir);
            return {std::move(held), rules.EmptyOwnEntries(*folder, path)};
        }
        if (attempt == kCreateAttempts) {
            break;
        }
        betweenAttempts();
    }
    throw std::runtime_error("Cannot create the folder \"" + tempDir + "\": " + error);
}

os::HeldFolder RemakeTempDir(const std::string& tempDir) {
    const TFolderRules rules;
    const std::string path = WithoutTrailingSeparator(tempDir);
    rules.PrepareDataFolder(ParentOf(path));
    rules.RemoveLinkNamedTemp(path);
    rules.MakeFolder(path);
    std::string error;
    if (const THeldFolder folder = rules.OpenTempFolder(path, error)) {
        return Hold(*folder, tempDir);
    }
    throw std::runtime_error("Cannot create the folder \"" + tempDir + "\": " + error);
}

TWorkingFolder::TWorkingFolder(std::string tempDir)
    : path_(std::move(tempDir)), none_(std::make_shared<const os::HeldFolder>()) {}

std::vector<std::string> TWorkingFolder::Prepare(const std::function<void()>& betweenAttempts) {
    TPreparedFolder prepared = PrepareTempDir(path_, betweenAttempts);
    const std::lock_guard lock(mutex_);
    held_ = std::make_shared<const os::HeldFolder>(std::move(prepared.folder));
    return std::move(prepared.kept);
}

TWorkingFolder::TUse TWorkingFolder::Use() {
    const std::lock_guard lock(mutex_);
    if (held_ && held_->atItsPath()) {
        return {held_, false, {}, false};
    }
    // Removed, renamed away or swapped: whatever stands at the path now is not the folder held, and
    // the folder held is no longer where the page and the person look for it.
    held_.reset();
    TUse refused{none_, false, {}, false};
    try {
        held_ = std::make_shared<const os::HeldFolder>(RemakeTempDir(path_));
        refusalTold_ = false;
        return {held_, true, {}, false};
    } catch (const TUnsafeFolderError& failure) {
        refused.refusal = failure.what();
        refused.unsafe = true;
    } catch (const std::exception& failure) {
        refused.refusal = failure.what();
    }
    if (std::exchange(refusalTold_, true)) {
        refused.refusal.clear();
    }
    return refused;
}

}  // namespace vistrel::app
