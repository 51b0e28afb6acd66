#pragma once

#include <sys/types.h>
#include <time.h>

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

// When the entry at path came into being: its birth time where the file system records one,
// otherwise its last status change (which a new entry also sets). Nothing if it is gone.
std::optional<timespec> CreationTime(const std::string& path);

// The clock that file times are stamped from (the coarse wall clock): an entry made after this
// instant never carries an earlier time.
timespec FileClockNow();

}  // namespace vistrel::watch
