#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// Whether Vistrel makes entries of that name in the working folder: the two markers, converted
// photos ("yyyymmdd-hhnnsszzz.jpg") and the hidden temporary files they are written through.
bool IsOwnEntryName(std::string_view name);

// Makes the working folder tempDir (ending with "/") ready and empties it of what Vistrel made.
// On Windows (WorkingFolderWindows.cpp) the owners and modes below are owner SIDs and access lists,
// and folders made get an access list for this user, LocalSystem and the administrators only.
// Folders made here, the data folder's missing parents included, are 0700. Before anything in it
// is touched, throws TUnsafeFolderError when the data folder (tempDir's parent) belongs to another
// user than this one or root, or is writable by all without the sticky bit; or when temp/ belongs
// to another user or is writable by others than its owner (by its group only where that is the
// user's own private group). A symbolic link named temp that leads to a folder is removed itself,
// never followed. Entries of temp/ are removed through its descriptor without following links, and
// only those IsOwnEntryName knows; the names of the others are returned, and they stay. Creating
// the folder is retried, with betweenAttempts (it lets the event loop work) in between; throws
// std::runtime_error once the attempts are used up. Safe on any thread.
std::vector<std::string> PrepareTempDir(const std::string& tempDir,
                                        const std::function<void()>& betweenAttempts);

// The working folder was removed while running (a cache cleaner): makes it again, 0700, with the
// same checks as PrepareTempDir. True when it was made anew (the markers are then to be written
// again), false when it was there. Throws as PrepareTempDir does, without retrying. Safe on any
// thread.
bool RestoreTempDir(const std::string& tempDir);

}  // namespace vistrel::app
