#include "watch/WatchTable.h"

namespace vistrel::watch {

const std::string* TWatchTable::PathOf(int watch) const {
    const auto found = paths_.find(watch);
    return found == paths_.end() ? nullptr : &found->second;
}

std::vector<int> TWatchTable::Watches() const {
    std::vector<int> watches;
    watches.reserve(paths_.size());
    for (const auto& [watch, path] : paths_) {
        watches.push_back(watch);
    }
    return watches;
}

void TWatchTable::RenameSubtree(const std::string& from, const std::string& to) {
    for (auto& [watch, path] : paths_) {
        if (IsInSubtree(path, from)) {
            path = to + path.substr(from.size());
        }
    }
}

std::vector<int> TWatchTable::TakeSubtree(const std::string& base) {
    std::vector<int> taken;
    for (auto entry = paths_.begin(); entry != paths_.end();) {
        if (IsInSubtree(entry->second, base)) {
            taken.push_back(entry->first);
            entry = paths_.erase(entry);
        } else {
            ++entry;
        }
    }
    return taken;
}

bool IsInSubtree(const std::string& path, const std::string& base) {
    if (base.empty()) {
        return true;
    }
    return path.size() >= base.size() && path.compare(0, base.size(), base) == 0 &&
           (path.size() == base.size() || path[base.size()] == '/');
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

}  // namespace vistrel::watch
