#include "app/core/WorkingFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistrel::app {
namespace {

// Attempts at creating the working folder; together with the pause in between they bound the
// wait to about two seconds before the program reports that it cannot write there.
constexpr int kCreateAttempts = 20;

// Deepest folder nesting nftw keeps open descriptors for at the same time.
constexpr int kDeleteOpenDescriptors = 16;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    // Best effort: whatever cannot be removed stays, and the walk goes on.
    std::remove(path);
    return 0;
}

std::string WithoutTrailingSlash(const std::string& folder) {
    if (folder.size() > 1 && folder.back() == '/') {
        return folder.substr(0, folder.size() - 1);
    }
    return folder;
}

void DeleteFolderIfPresent(const std::string& folder) {
    const std::string path = WithoutTrailingSlash(folder);
    struct stat entry = {};
    if (::lstat(path.c_str(), &entry) != 0) {
        return;
    }
    if (S_ISLNK(entry.st_mode)) {
        struct stat target = {};
        if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
            ::unlink(path.c_str());
        }
        return;
    }
    if (S_ISDIR(entry.st_mode)) {
        // FTW_PHYS: links inside are removed, never followed; FTW_DEPTH: contents before folders.
        ::nftw(path.c_str(), RemoveEntry, kDeleteOpenDescriptors, FTW_DEPTH | FTW_PHYS);
    }
}

bool MakeFolder(const std::string& folder, std::error_code& error) {
    std::error_code createError;
    std::filesystem::create_directories(folder, createError);
    // A folder that the deletion left behind counts as made.
    std::error_code statusError;
    if (std::filesystem::is_directory(folder, statusError)) {
        return true;
    }
    error = createError ? createError : statusError;
    return false;
}

}  // namespace

std::string ExecutableFolder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::runtime_error("Cannot find the program's folder: " + error.message());
    }
    std::string folder = executable.parent_path().string();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

void PrepareTempDir(const std::string& tempDir, const std::function<void()>& betweenAttempts) {
    DeleteFolderIfPresent(tempDir);
    std::error_code error;
    for (int attempt = 1;; ++attempt) {
        if (MakeFolder(tempDir, error)) {
            return;
        }
        if (attempt == kCreateAttempts) {
            break;
        }
        betweenAttempts();
    }
    throw std::runtime_error("Cannot create the folder \"" + tempDir +
                             "\": " + (error ? error.message() : std::string("not a folder")));
}

}  // namespace vistrel::app
