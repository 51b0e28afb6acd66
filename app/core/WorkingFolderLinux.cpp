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
#include "app/core/WorkingFolderSystem.h"
#include "platform/posix/UniqueFd.h"

namespace vistrel::app {
namespace {

// Only this user may enter or change what the program makes: the photos are health data.
constexpr mode_t kFolderMode = 0700;

// Room for the password and group database entries read below; Debian's are far shorter.
constexpr std::size_t kDatabaseEntryBytes = 16384;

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

struct TDirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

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

const char* const kFolderSeparators = "/";

std::string WithoutTrailingSeparator(const std::string& folder) {
    if (folder.size() > 1 && folder.back() == '/') {
        return folder.substr(0, folder.size() - 1);
    }
    return folder;
}

bool IsRootSeparator(const std::string&, std::size_t at) {
    return at == 0;
}

struct TFolderHandle {
    explicit TFolderHandle(posix::UniqueFd folder) : fd(std::move(folder)) {}
    posix::UniqueFd fd;
};

std::optional<os::FolderIdentity> IdentityOf(const TFolderHandle& folder) {
    struct stat info = {};
    if (::fstat(folder.fd.get(), &info) != 0) {
        return std::nullopt;
    }
    return os::FolderIdentity{static_cast<std::uint64_t>(info.st_dev),
                              static_cast<std::uint64_t>(info.st_ino)};
}

// Linux asks nothing of this user ahead: the owner checks compare with getuid().
struct TFolderRules::TUser {};

TFolderRules::TFolderRules() : user_(std::make_unique<const TUser>()) {}

TFolderRules::~TFolderRules() = default;

void TFolderRules::PrepareDataFolder(const std::string& dataFolder) const {
    MakeFolders(dataFolder);
    struct stat info = {};
    if (::stat(dataFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        CheckDataFolder(dataFolder, info);
    }
}

void TFolderRules::RemoveLinkNamedTemp(const std::string& path) const {
    struct stat entry = {};
    if (::lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
        return;
    }
    struct stat target = {};
    if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        ::unlink(path.c_str());
    }
}

bool TFolderRules::MakeFolder(const std::string& path) const {
    return ::mkdir(path.c_str(), kFolderMode) == 0;
}

THeldFolder TFolderRules::OpenTempFolder(const std::string& path, std::string& error) const {
    posix::UniqueFd folder(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat info = {};
    if (!folder || ::fstat(folder.get(), &info) != 0) {
        error = ErrorText(errno);
        return nullptr;
    }
    CheckTempFolder(path + "/", info);
    return std::make_shared<const TFolderHandle>(std::move(folder));
}

// Through the folder's descriptor; unlinkat never follows a link.
std::vector<std::string> TFolderRules::EmptyOwnEntries(const TFolderHandle& folder,
                                                       const std::string&) const {
    std::vector<std::string> kept;
    const int listing = ::fcntl(folder.fd.get(), F_DUPFD_CLOEXEC, 0);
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
        if (!IsOwnEntryName(name) || ::unlinkat(folder.fd.get(), entry->d_name, 0) != 0) {
            kept.emplace_back(name);
        }
    }
    return kept;
}

}  // namespace vistrel::app
