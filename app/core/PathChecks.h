#pragma once

// What is at a path, asked of the file system at the moment of the call: the answers may be stale
// at once, and callers treat them as a hint for what to do next, never as a promise.
#include <cstdint>
#include <optional>
#include <string>

namespace vistrel::app {

// Where a folder is on its file system: equal for every path that leads to it, links included.
// Device and inode on Linux; volume serial number and file index on Windows (PathChecks*.cpp).
struct TFolderId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const TFolderId&) const = default;
};

// The folder at path (links followed); nothing when there is none.
std::optional<TFolderId> FolderIdOf(const std::string& path);

// The folder that holds the entry named by path (up to its last "/", or "\\" too on Windows);
// nothing when there is none.
std::optional<TFolderId> ContainingFolderIdOf(const std::string& path);

// A regular file, links followed: a FIFO, a device or a folder is not.
bool IsRegularFile(const std::string& path);

// Nothing at all at path, not even a dangling link: its folder exists and the name is free. False
// for any other failure (a file where a folder should be, no permission).
bool NothingAt(const std::string& path);

}  // namespace vistrel::app
