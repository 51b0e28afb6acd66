#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/core/WorkingFolder.h"
#include "platform/posix/UniqueFd.h"

namespace vistrel::app {
namespace {

// Only this user may enter or change what the program makes: the photos are health data.
constexpr mode_t kFolderMode = 0700;

// Room for the password and group database entries read below; Debian's are far shorter.
constexpr std::size_t kDatabaseEntryBytes = 16384;

std::string WithoutTrailingSlash(const std::string& folder) {
    if (folder.size() > 1 && folder.back() == '/') {
        return folder.substr(0, folder.size() - 1);
    }
    return folder;
}

std::string ParentOf(const std::string& folder) {
    const std::string path = WithoutTrailingSlash(folder);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::optional<std::string> UserName(uid_t uid) {
    std::vector<char> buffer(kDatabaseEntryBytes);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return std::string(found->pw_name);
}

// Debian's user private group: named after the user, the user's primary group, no other members.
bool IsOwnPrivateGroup(gid_t gid) {
    if (gid != ::getgid()) {
        return false;
    }
    const auto user = UserName(::getuid());
    std::vector<char> buffer(kDatabaseEntryBytes);
    group entry{};
    group* found = nullptr;
    if (!user || ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return false;
    }
    for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (*member != *user) {
            return false;
        }
    }
    return *user == found->gr_name;
}

std::string OwnerText(uid_t uid) {
    return UserName(uid).value_or("user " + std::to_string(uid));
}

// The folder that holds temp/: root's folders are as safe as the system itself.
void CheckDataFolder(const std::string& folder, const struct stat& info) {
    if (info.st_uid != ::getuid() && info.st_uid != 0) {
        throw TUnsafeFolderError("the data folder " + folder + " belongs to " +
                                 OwnerText(info.st_uid) + ", not to this user");
    }
    if ((info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0) {
        throw TUnsafeFolderError("the data folder " + folder +
                                 " is writable by everyone and has no sticky bit");
    }
}

void CheckTempFolder(const std::string& folder, const struct stat& info) {
    if (info.st_uid != ::getuid()) {
        throw TUnsafeFolderError("the working folder " + folder + " belongs to " +
                                 OwnerText(info.st_uid) + ", not to this user");
    }
    if ((info.st_mode & S_IWOTH) != 0 ||
        ((info.st_mode & S_IWGRP) != 0 && !IsOwnPrivateGroup(info.st_gid))) {
        throw TUnsafeFolderError("the working folder " + folder +
                                 " is writable by others than its owner");
    }
}

// Makes folder and its missing parents, each 0700. Errors show in what follows.
void MakeFolders(const std::string& folder) {
    std::error_code ignored;
    if (std::filesystem::is_directory(folder, ignored)) {
        return;
    }
    const std::string parent = ParentOf(folder);
    if (parent != folder) {
        MakeFolders(parent);
    }
    ::mkdir(folder.c_str(), kFolderMode);
}

// Checks the data folder, making it when missing.
void PrepareDataFolder(const std::string& dataFolder) {
    MakeFolders(dataFolder);
    struct stat info = {};
    if (::stat(dataFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        CheckDataFolder(dataFolder, info);
    }
    // Otherwise making temp/ in it fails, and says so.
}

// A link named temp that leads to a folder goes; anything else stays, and making the folder fails.
void RemoveLinkNamedTemp(const std::string& path) {
    struct stat entry = {};
    if (::lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
        return;
    }
    struct stat target = {};
    if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        ::unlink(path.c_str());
    }
}

// temp/ itself, never through a link, checked and held; nothing when it is not there as a folder.
std::optional<os::HeldFolder> OpenTempFolder(const std::string& path, int& error) {
    std::optional<os::HeldFolder> folder;
    try {
        folder = os::HeldFolder::open(path);
    } catch (const std::system_error& failure) {
        error = failure.code().value();
        return std::nullopt;
    }
    struct stat info = {};
    if (::fstat(static_cast<int>(folder->native()), &info) != 0) {
        error = errno;
        return std::nullopt;
    }
    CheckTempFolder(path + "/", info);
    return folder;
}

struct TDirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Removes Vistrel's own entries through the folder's descriptor; unlinkat never follows a link.
std::vector<std::string> EmptyOwnEntries(int folder) {
    std::vector<std::string> kept;
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) {
        return kept;
    }
    const std::unique_ptr<DIR, TDirCloser> dir(::fdopendir(listing));
    if (!dir) {
        ::close(listing);
        return kept;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // A folder of such a name is not ours, and unlinkat without AT_REMOVEDIR leaves it.
        if (!IsOwnEntryName(name) || ::unlinkat(folder, entry->d_name, 0) != 0) {
            kept.emplace_back(name);
        }
    }
    return kept;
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

TPreparedFolder PrepareTempDir(const std::string& tempDir,
                               const std::function<void()>& betweenAttempts) {
    const std::string path = WithoutTrailingSlash(tempDir);
    PrepareDataFolder(ParentOf(path));
    RemoveLinkNamedTemp(path);
    int error = 0;
    for (int attempt = 1;; ++attempt) {
        ::mkdir(path.c_str(), kFolderMode);
        if (auto folder = OpenTempFolder(path, error)) {
            std::vector<std::string> kept = EmptyOwnEntries(static_cast<int>(folder->native()));
            return {std::move(*folder), std::move(kept)};
        }
        if (attempt == kCreateAttempts) {
            break;
        }
        betweenAttempts();
    }
    throw std::runtime_error("Cannot create the folder \"" + tempDir + "\": " + ErrorText(error));
}

os::HeldFolder RemakeTempDir(const std::string& tempDir) {
    const std::string path = WithoutTrailingSlash(tempDir);
    PrepareDataFolder(ParentOf(path));
    RemoveLinkNamedTemp(path);
    ::mkdir(path.c_str(), kFolderMode);
    int error = 0;
    if (auto folder = OpenTempFolder(path, error)) {
        return std::move(*folder);
    }
    throw std::runtime_error("Cannot create the folder \"" + tempDir + "\": " + ErrorText(error));
}

}  // namespace vistrel::app
