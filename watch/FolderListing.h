#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vistrel::watch {

struct TFolderEntry {
    std::string name;
    bool isFolder = false;  // a real folder; symbolic links count as files and are not followed
    dev_t device = 0;       // file system of a folder
};

// The entries of a folder without "." and "..", or nothing when it cannot be read.
std::optional<std::vector<TFolderEntry>> ListFolder(const std::string& path);

}  // namespace vistrel::watch
