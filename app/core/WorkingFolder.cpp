#include "app/core/WorkingFolder.h"

#include <utility>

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
