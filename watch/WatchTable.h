#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace vistrel::watch {

// Which folder each inotify watch stands for, as a path relative to the watched folder ("" for the
// folder itself, "/" between parts). Owned by the worker thread.
class TWatchTable {
  public:
    void Add(int watch, std::string path) { paths_[watch] = std::move(path); }
    void Erase(int watch) { paths_.erase(watch); }
    const std::string* PathOf(int watch) const;
    std::size_t Size() const { return paths_.size(); }
    std::vector<int> Watches() const;

    // A folder renamed inside the tree keeps its watches: rewrites its path and its subtree's.
    void RenameSubtree(const std::string& from, const std::string& to);
    // A folder moved out loses its watches: forgets them and returns them for removal.
    std::vector<int> TakeSubtree(const std::string& path);

  private:
    std::unordered_map<int, std::string> paths_;
};

// Whether path is base or lies below it.
bool IsInSubtree(const std::string& path, const std::string& base);

// The path of name inside the folder at relative path folder.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace vistrel::watch
