#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/core/WorkingFolder.h"
#include "app/core/WorkingFolderSystem.h"
#include "platform/win32/OpenFile.h"
#include "platform/win32/Security.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"

// Who may change the working folder, on Windows: the counterpart of the owner and mode checks of
// the Linux build, kept simple and on the safe side.
//
// Trusted are this user, the owner its new objects get (an elevated administrator's go to the
// Administrators group), LocalSystem, the Administrators group and TrustedInstaller (who, like
// root, can do anything anyway). temp/ and the data folder must be owned by a trusted one: an
// elevated run leaves temp/ to the Administrators, and the next ordinary run goes on with it. No
// access entry that applies to temp/ itself may give anyone else a right to add, remove or rename
// what is in it, or to change its access or owner. On the data folder no one else may hold the
// right to delete what is in it or to rename the folder itself (either lets them swap temp/; a
// folder made at a drive's root inherits Modify, DELETE with it, for Authenticated Users), or to
// change its access or owner. An allow entry with conditions counts as anyone's. Folders made here
// get a protected access list of their own: this user, LocalSystem and the Administrators group,
// nothing inherited (the counterpart of 0700).
namespace vistrel::app {
namespace {

using TLocalMemory = win32::LocalMemory;

// Rights over the data folder that let their holder replace temp/ or take the folder over.
constexpr DWORD kTakingRights = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string ErrorText(DWORD error) {
    return win32::errorMessage(error);
}

std::wstring Wide(const std::string& path) {
    try {
        return win32::toWide(path);
    } catch (const std::system_error&) {
        throw std::runtime_error("Cannot use the folder \"" + path + "\": its name is not UTF-8");
    }
}

std::vector<BYTE> TokenInformation(TOKEN_INFORMATION_CLASS kind) {
    HANDLE raw = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw) == 0) {
        return {};
    }
    const win32::UniqueHandle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), kind, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || ::GetTokenInformation(token.get(), kind, buffer.data(), size, &size) == 0) {
        return {};
    }
    return buffer;
}

// The identities that count as this user's own, asked once of the process's token.
class TTrusted {
  public:
    TTrusted() : user_(TokenInformation(TokenUser)), owner_(TokenInformation(TokenOwner)) {
        if (user_.empty() || owner_.empty()) {
            throw std::runtime_error("Cannot tell who this user is: " +
                                     ErrorText(::GetLastError()));
        }
    }

    PSID User() const { return reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid; }
    PSID DefaultOwner() const { return reinterpret_cast<const TOKEN_OWNER*>(owner_.data())->Owner; }

    bool IsUsersOwn(PSID sid) const {
        return ::EqualSid(sid, User()) != 0 || ::EqualSid(sid, DefaultOwner()) != 0;
    }
    bool IsTrusted(PSID sid) const {
        return IsUsersOwn(sid) || win32::isMachineAdministration(sid);
    }

    // "D:P(A;OICI;FA;;;<user>)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)": full control for this user,
    // LocalSystem and the administrators, inherited by what is made inside, nothing from above.
    std::wstring PrivateAccess() const {
        wchar_t* text = nullptr;
        if (::ConvertSidToStringSidW(User(), &text) == 0) {
            throw std::runtime_error("Cannot name this user: " + ErrorText(::GetLastError()));
        }
        const TLocalMemory owned(text);
        return L"D:P(A;OICI;FA;;;" + std::wstring(text) + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    }

  private:
    std::vector<BYTE> user_;
    std::vector<BYTE> owner_;
};

std::optional<PSID> UntrustedHolder(const TTrusted& trusted, PACL acl, DWORD rights) {
    return win32::untrustedHolder(acl, rights, [&trusted](PSID sid) {
        return trusted.IsTrusted(sid);
    });
}

// Who owns the folder and who may change it. A file system without security (FAT, exFAT: a copy
// on a USB stick) keeps no owner: refused below as nobody's.
win32::Security SecurityOf(HANDLE folder, const std::string& path) {
    try {
        return win32::securityOf(folder);
    } catch (const std::system_error& error) {
        throw TUnsafeFolderError("cannot tell who may change " + path + ": " +
                                 ErrorText(static_cast<DWORD>(error.code().value())));
    }
}

// The folder that holds temp/.
void CheckDataFolder(const TTrusted& trusted, HANDLE folder, const std::string& path) {
    const win32::Security security = SecurityOf(folder, path);
    if (security.owner == nullptr || !trusted.IsTrusted(security.owner)) {
        throw TUnsafeFolderError("the data folder " + path + " belongs to " +
                                 (security.owner ? win32::accountName(security.owner) : "nobody") +
                                 ", not to this user");
    }
    if (security.acl == nullptr) {
        throw TUnsafeFolderError("the data folder " + path + " may be changed by everyone");
    }
    if (const auto holder = UntrustedHolder(trusted, security.acl, kTakingRights)) {
        throw TUnsafeFolderError("the data folder " + path + " lets " +
                                 win32::accountName(*holder) + " remove or rename what is in it");
    }
}

void CheckTempFolder(const TTrusted& trusted, HANDLE folder, const std::string& path) {
    const win32::Security security = SecurityOf(folder, path);
    if (security.owner == nullptr || !trusted.IsTrusted(security.owner)) {
        throw TUnsafeFolderError("the working folder " + path + " belongs to " +
                                 (security.owner ? win32::accountName(security.owner) : "nobody") +
                                 ", not to this user");
    }
    if (security.acl == nullptr || UntrustedHolder(trusted, security.acl, win32::kChangingRights)) {
        throw TUnsafeFolderError("the working folder " + path +
                                 " is writable by others than its owner");
    }
}

// Makes folder and its missing parents, each with the private access list; true when folder was
// made here. Errors show in what follows.
bool MakeFolders(const TTrusted& trusted, const std::string& folder) {
    const std::wstring wide = Wide(folder);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    const std::string parent = ParentOf(folder);
    if (parent != folder && parent != ".") {
        MakeFolders(trusted, parent);
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            trusted.PrivateAccess().c_str(), SDDL_REVISION_1, &descriptor, nullptr) == 0) {
        return false;
    }
    const TLocalMemory owned(descriptor);
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    return ::CreateDirectoryW(wide.c_str(), &security) != 0;
}

// A folder opened as itself, never through a link or junction, kept from being renamed or
// removed while the handle is open.
win32::UniqueHandle OpenFolder(const std::string& path) {
    return win32::openFile(path, READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

bool IsPlainFolder(HANDLE folder) {
    BY_HANDLE_FILE_INFORMATION info = {};
    return ::GetFileInformationByHandle(folder, &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

struct TFindCloser {
    void operator()(HANDLE find) const { ::FindClose(find); }
};

}  // namespace

std::string ExecutableFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            throw std::runtime_error("Cannot find the program's folder: " +
                                     ErrorText(::GetLastError()));
        }
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);  // cut short: a long path
    }
    const std::size_t separator = name.find_last_of(L"\\/");
    return win32::fromWide(name.substr(0, separator == std::wstring::npos ? 0 : separator + 1));
}

const char* const kFolderSeparators = "/\\";

std::string WithoutTrailingSeparator(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && IsSeparator(path.back()) && path[path.size() - 2] != ':') {
        path.pop_back();
    }
    return path;
}

// The root of a drive ("C:\\") or of the current drive ("\\").
bool IsRootSeparator(const std::string& path, std::size_t at) {
    return at == 0 || (at == 2 && path[1] == ':');
}

struct TFolderHandle {
    explicit TFolderHandle(win32::UniqueHandle folder) : handle(std::move(folder)) {}
    win32::UniqueHandle handle;
};

std::optional<os::FolderIdentity> IdentityOf(const TFolderHandle& folder) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (::GetFileInformationByHandle(folder.handle.get(), &info) == 0) {
        return std::nullopt;
    }
    return os::FolderIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

struct TFolderRules::TUser : TTrusted {};

TFolderRules::TFolderRules() : user_(std::make_unique<const TUser>()) {}

TFolderRules::~TFolderRules() = default;

void TFolderRules::PrepareDataFolder(const std::string& dataFolder) const {
    MakeFolders(*user_, dataFolder);
    // Links on the way to the data folder are followed, as on Linux.
    const win32::UniqueHandle folder =
        win32::openFile(dataFolder, READ_CONTROL | FILE_READ_ATTRIBUTES, win32::kShareAll,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (folder) {
        CheckDataFolder(*user_, folder.get(), dataFolder);
    }
}

// A junction too; RemoveDirectoryW removes the link itself, never what it leads to.
void TFolderRules::RemoveLinkNamedTemp(const std::string& path) const {
    const std::wstring wide = Wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::RemoveDirectoryW(wide.c_str());
    }
}

bool TFolderRules::MakeFolder(const std::string& path) const {
    return MakeFolders(*user_, path);
}

// Opened so that it cannot be renamed or removed while the handle is open.
THeldFolder TFolderRules::OpenTempFolder(const std::string& path, std::string& error) const {
    win32::UniqueHandle folder = OpenFolder(path);
    if (!folder) {
        error = ErrorText(::GetLastError());
        return nullptr;
    }
    if (!IsPlainFolder(folder.get())) {
        error = ErrorText(ERROR_DIRECTORY);
        return nullptr;
    }
    CheckTempFolder(*user_, folder.get(), path + "\\");
    return std::make_shared<const TFolderHandle>(std::move(folder));
}

// While the folder's handle keeps it from being swapped. DeleteFileW removes a link itself, never
// what it leads to, and no folder.
std::vector<std::string> TFolderRules::EmptyOwnEntries(const TFolderHandle&,
                                                       const std::string& path) const {
    std::vector<std::string> kept;
    WIN32_FIND_DATAW found{};
    const std::wstring folder = Wide(path) + L"\\";
    HANDLE raw = ::FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &found,
                                    FindExSearchNameMatch, nullptr, 0);
    if (raw == INVALID_HANDLE_VALUE) {
        return kept;
    }
    const std::unique_ptr<void, TFindCloser> find(raw);
    do {
        const std::wstring wideName = found.cFileName;
        if (wideName == L"." || wideName == L"..") {
            continue;
        }
        const std::string name = win32::fromWide(wideName);
        const bool folderEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (folderEntry || !IsOwnEntryName(name) ||
            ::DeleteFileW((folder + wideName).c_str()) == 0) {
            kept.push_back(name);
        }
    } while (::FindNextFileW(find.get(), &found) != 0);
    return kept;
}

}  // namespace vistrel::app
