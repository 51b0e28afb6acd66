#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Reading who owns a file or folder and who may change it, for the checks that decide whether
// another user could have put something there.
namespace vistrel::win32 {

// Rights over a file or folder that let their holder change what it holds (write, add, remove,
// rename it) or who may (its access list, its owner). FILE_WRITE_DATA and FILE_APPEND_DATA are a
// folder's FILE_ADD_FILE and FILE_ADD_SUBDIRECTORY.
inline constexpr DWORD kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                         DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                         GENERIC_ALL;

struct LocalFreer {
    void operator()(void* memory) const { ::LocalFree(memory); }
};
// Memory the system allocated with LocalAlloc (security descriptors, SID texts).
using LocalMemory = std::unique_ptr<void, LocalFreer>;

// An object's owner and access list, read through an open handle; owner and acl point into
// descriptor. acl is null for an object without one (anyone may do anything), and so is owner
// where the file system keeps no security (FAT, exFAT).
struct Security {
    PSID owner = nullptr;
    PACL acl = nullptr;
    LocalMemory descriptor;
};
// Throws std::system_error when the system cannot tell.
Security securityOf(HANDLE object);

// LocalSystem, the Administrators group or TrustedInstaller: those who may change anything on the
// machine anyway, as root may on Linux.
bool isMachineAdministration(PSID sid);

// The first entry of acl that applies to the object itself and gives one of rights to someone
// trusted does not accept. Denials only take away and are skipped; an allow entry of another kind
// than the plain one (conditional, object or compound entries) is counted as giving its rights to
// anyone, since its conditions are not weighed here: then the result holds a null SID. Nothing
// when no such entry exists.
std::optional<PSID> untrustedHolder(PACL acl, DWORD rights,
                                    const std::function<bool(PSID)>& trusted);

// The account's name ("DOMAIN\name"), its SID's text when it has none, or words for a null SID
// (an entry counted as anyone's).
std::string accountName(PSID sid);

// Why the object is not the machine's administration's alone, to follow its name: "belongs to
// ...", "may be changed by ...", "has no owner ...". Nothing when only LocalSystem, the
// Administrators and TrustedInstaller own it and may change it.
std::optional<std::string> notAdministrationsAlone(PSID owner, PACL acl);

}  // namespace vistrel::win32
