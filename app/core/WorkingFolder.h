#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/PathChecks.h"
#include "platform/os/HeldFolder.h"

namespace vistrel::app {

// The working folder, or the folder that holds it, lies where another user could take it over
// (swap a converted photo, or plant a link that makes a marker overwrite another file). The
// program refuses to start with it; what() says why, and nothing was written there.
class TUnsafeFolderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Attempts at creating the working folder; together with the pause in between (betweenAttempts
// below) they bound the wait to about two seconds before the program reports that it cannot write
// there.
inline constexpr int kCreateAttempts = 20;

// The folder of the running executable, ending with its separator: read through /proc/self/exe
// and ending with "/" on Linux, asked of the system and ending with "\\" on Windows.
std::string ExecutableFolder();

// The markers' names in the working folder.
inline constexpr char kSuccessImageName[] = "success.jpg";
inline constexpr char kVersionImageName[] = "version.jpg";

// The name in folder of the entry that path names: what follows the folder's path; empty (no
// entry) when path does not begin with it.
std::string EntryNameIn(const os::HeldFolder& folder, const std::string& path);

// Where the held folder is, as PathChecks.h tells folders apart; nothing when it holds none.
std::optional<TFolderId> FolderIdOf(const os::HeldFolder& folder);

// Whether Vistrel makes entries of that name in the working folder: the two markers, converted
// photos ("yyyymmdd-hhnnsszzz.jpg") and the hidden temporary files they are written through.
bool IsOwnEntryName(std::string_view name);

// The working folder as the start left it: held open, and the names of the entries it kept.
struct TPreparedFolder {
    os::HeldFolder folder;
    std::vector<std::string> kept;
};

// Makes the working folder tempDir (ending with "/") ready, empties it of what Vistrel made and
// holds it open. On Windows (WorkingFolderWindows.cpp) the owners and modes below are owner SIDs
// and access lists, and folders made get an access list for this user, LocalSystem and the
// administrators only. Folders made here, the data folder's missing parents included, are 0700.
// Before anything in it is touched, throws TUnsafeFolderError when the data folder (tempDir's
// parent) belongs to another user than this one or root, or is writable by all without the sticky
// bit; or when temp/ belongs to another user or is writable by others than its owner (by its group
// only where that is the user's own private group). A symbolic link named temp that leads to a
// folder is removed itself, never followed. Entries of temp/ are removed through its descriptor
// without following links, and only those IsOwnEntryName knows; the names of the others are kept,
// and they stay. Creating the folder is retried, with betweenAttempts (it lets the event loop work)
// in between; throws std::runtime_error once the attempts are used up. Safe on any thread.
TPreparedFolder PrepareTempDir(const std::string& tempDir,
                               const std::function<void()>& betweenAttempts);

// The working folder's path no longer names the folder held (a cache cleaner removed it, or
// another user put a folder of their own in its place): makes it again as PrepareTempDir does (a
// link there removed, a folder of this user's that passes the checks taken as it is), without
// retrying and without emptying it, and holds it open. Throws as PrepareTempDir does. Safe on any
// thread.
os::HeldFolder RemakeTempDir(const std::string& tempDir);

// The working folder while the program runs, shared by the UI thread and the conversion workers
// (every member is safe on any thread). Every entry is made, renamed, removed and opened in the
// folder held, never through its path: its path is only asked, before each command and each
// conversion, whether it still names the folder held. When it does not, the folder is made again;
// while that fails (another user's folder stands there), no folder is given out and nothing is
// written, served or removed through the one at the path.
class TWorkingFolder {
  public:
    explicit TWorkingFolder(std::string tempDir);

    // At the start: PrepareTempDir, then the folder is held. Returns the names it kept.
    std::vector<std::string> Prepare(const std::function<void()>& betweenAttempts);

    struct TUse {
        // The folder to work in; one that holds nothing while none can be used.
        std::shared_ptr<const os::HeldFolder> folder;
        bool remade = false;  // made again now: its markers are missing
        // Why none can be used, given to the first caller to find so after it could be used, who
        // tells it; empty for the others.
        std::string refusal;
        // Another user's folder, or one others may write, stands at the path.
        bool unsafe = false;
    };
    // The folder held, once its path has been found to name it still; made again when not.
    TUse Use();

    // The path, ending with the separator.
    const std::string& Path() const { return path_; }

  private:
    const std::string path_;
    const std::shared_ptr<const os::HeldFolder> none_;
    mutable std::mutex mutex_;
    std::shared_ptr<const os::HeldFolder> held_;  // guarded by mutex_; null while none is usable
    bool refusalTold_ = false;                    // guarded by mutex_
};

}  // namespace vistrel::app
