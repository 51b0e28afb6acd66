#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/HeldFolder.h"

// What the system does for the working folder (WorkingFolderLinux.cpp, WorkingFolderWindows.cpp):
// who may change a folder, how one is made, opened as itself and emptied. The steps of
// PrepareTempDir and RemakeTempDir around them are WorkingFolder.cpp's.
namespace vistrel::app {

// temp/ opened as itself (a descriptor on Linux, a handle on Windows), kept open while it is
// emptied. Held through a shared_ptr only so that the shared steps can let it go without knowing
// what it is.
struct TFolderHandle;
using THeldFolder = std::shared_ptr<const TFolderHandle>;

// What separates a path's parts: "/" on Linux; "\\" too on Windows.
extern const char* const kFolderSeparators;
// path without the separators that end it, a root left as it is.
std::string WithoutTrailingSeparator(const std::string& path);
// Whether the separator at is the one of a root ("/", "C:\\"), which stays in its parent's name.
bool IsRootSeparator(const std::string& path, std::size_t at);
// The folder that holds path's last part; "." when path has a single part (WorkingFolder.cpp).
std::string ParentOf(const std::string& path);

// The identity of the folder held; nothing when the system would not say.
std::optional<os::FolderIdentity> IdentityOf(const TFolderHandle& folder);

// One preparation's view of the folders: who this user is (on Windows the identities it trusts,
// asked of its token once) and what that lets it do. Used on one thread at a time.
class TFolderRules {
  public:
    TFolderRules();
    ~TFolderRules();
    TFolderRules(const TFolderRules&) = delete;
    TFolderRules& operator=(const TFolderRules&) = delete;

    // Makes the data folder and its missing parents when missing, and checks who may change it:
    // throws TUnsafeFolderError. When it is still no folder, nothing: making temp/ fails after.
    void PrepareDataFolder(const std::string& dataFolder) const;
    // A link named temp that leads to a folder goes (the link itself); anything else stays, and
    // opening the folder fails.
    void RemoveLinkNamedTemp(const std::string& path) const;
    // Makes the folder for this user alone; true when it was made here. Errors show in what
    // follows.
    bool MakeFolder(const std::string& path) const;
    // temp/ itself, never through a link, checked (throws TUnsafeFolderError); empty, with error
    // saying why, when it is not there as a folder.
    THeldFolder OpenTempFolder(const std::string& path, std::string& error) const;
    // Removes Vistrel's own entries (IsOwnEntryName) of the held folder at path without following
    // a link; returns the names of the others, which stay.
    std::vector<std::string> EmptyOwnEntries(const TFolderHandle& folder,
                                             const std::string& path) const;

  private:
    struct TUser;
    std::unique_ptr<const TUser> user_;
};

}  // namespace vistrel::app
