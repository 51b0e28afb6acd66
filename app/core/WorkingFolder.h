#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace vistrel::app {

// The folder of the running executable, read through /proc/self/exe, ending with "/".
std::string ExecutableFolder();

// Empties and recreates the working folder tempDir (ending with "/"). A folder there is deleted
// with everything in it, as far as that goes: errors are ignored and what stays, stays. A symbolic
// link to a folder is removed itself, never followed. Anything else there is left alone. The
// folder is then created with its parents; between failed attempts betweenAttempts runs (it lets
// the event loop work). Throws std::runtime_error once the attempts are used up.
void PrepareTempDir(const std::string& tempDir, const std::function<void()>& betweenAttempts);

// Where a folder is on its file system: equal for every path that leads to it, links included.
struct TFolderId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const TFolderId&) const = default;
};

// The folder at path (links followed); nothing when there is none.
std::optional<TFolderId> FolderIdOf(const std::string& path);

// The folder that holds the entry named by path (up to its last "/"); nothing when there is none.
std::optional<TFolderId> ContainingFolderIdOf(const std::string& path);

}  // namespace vistrel::app
