#pragma once

// The failures every system's watcher reports alike, and their texts.
#include <stdexcept>
#include <string>

namespace vistrel::watch {

// Failures of Start and of the setters that restart the watcher.
class TWatchError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kNoDirectoryText = "Please specify a directory to watch";

// Why Start failed: the folder could not be opened for watching (error: the system's code).
std::string CannotOpenText(const std::string& directory, long error);

// The watched folder no longer stands at its path, so nothing under it can be named any more.
std::string FolderGoneText(const std::string& directory, bool moved);

}  // namespace vistrel::watch
