#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vistrel::app {

// Whether two parts of a path name the same folder or file: exactly equal on Linux; on Windows
// without regard to case, as the file system takes them (AllowedFolders*.cpp).
bool SameName(const std::filesystem::path& a, const std::filesystem::path& b);

// The folders "/start" may watch: each allowed folder and everything below it. A folder to watch
// is opened and compared by the real path of what was opened (".", ".." and links followed as the
// system follows them), so that no spelling and no link leads outside; one that cannot be opened
// is not allowed. Roots are resolved at every check, opened as the watched folder and the photos
// are (a missing tail taken as written), so that a mapped drive or a junction names its target
// on both sides. Made before the program starts, then only read on the UI thread.
class TAllowedFolders {
  public:
    // Empty roots: every folder is allowed. anyLimit: some limit of the settings is in force,
    // which closes network folders unless a root names their share.
    explicit TAllowedFolders(std::vector<std::string> roots = {}, bool anyLimit = false);

    bool Limited() const { return !roots_.empty(); }
    // Whether folder may be touched at all, decided by its text before any file-system call (on
    // Windows: a device's name, a stream or a drive's current folder never; a share, whose opening
    // sends the user's credentials to its server, only without limits or when a root names it).
    bool MayReach(const std::string& folder) const;
    // folder as the watcher would hold it (trimmed); relative ones count from the current folder.
    bool Allows(const std::string& folder) const;
    // The real path of an allowed folder as the system names it once opened (no link, "." or ".."
    // in it, no trailing "/"), which a watch holds so that a link changed later does not move it;
    // nothing when it is not allowed or cannot be opened.
    std::optional<std::string> Resolve(const std::string& folder) const;
    // Whether an absolute real path, as the system names an open file, lies in an allowed folder.
    // Safe on any thread: it only reads the file system.
    bool Holds(const std::string& realPath) const;

  private:
    // Whether the named parts of a real path begin with those of a root.
    bool Contains(const std::vector<std::filesystem::path>& parts) const;

    std::vector<std::string> roots_;
    bool anyLimit_;
};

}  // namespace vistrel::app
