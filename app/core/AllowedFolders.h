#pragma once

#include <string>
#include <vector>

namespace vistrel::app {

// The folders "/start" may watch: each allowed folder and everything below it. Folders are
// compared as canonical real paths, resolved at every check (".", ".." and links followed; a
// missing tail taken as written), so that no spelling and no link leads outside. Made before the
// program starts, then only read on the UI thread.
class TAllowedFolders {
  public:
    // Empty: every folder is allowed.
    explicit TAllowedFolders(std::vector<std::string> roots = {});

    bool Limited() const { return !roots_.empty(); }
    // folder as the watcher would hold it (trimmed); relative ones count from the current folder.
    bool Allows(const std::string& folder) const;

  private:
    std::vector<std::string> roots_;
};

}  // namespace vistrel::app
