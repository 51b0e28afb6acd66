#include "platform/win32/Security.h"

// After windows.h, which they build on.
#include <aclapi.h>
#include <sddl.h>

#include <system_error>
#include <vector>

#include "platform/win32/WideText.h"

namespace vistrel::win32 {
namespace {

// The service SID of TrustedInstaller, which owns the system's own files; no well-known SID type
// names it.
constexpr wchar_t kTrustedInstaller[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE kind) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (::CreateWellKnownSid(kind, nullptr, sid.data(), &size) == 0) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "cannot make a well-known SID");
    }
    sid.resize(size);
    return sid;
}

std::vector<BYTE> sidOfText(const wchar_t* text) {
    PSID sid = nullptr;
    if (::ConvertStringSidToSidW(text, &sid) == 0) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "cannot make a SID");
    }
    const LocalMemory owned(sid);
    const auto* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

bool isDenial(BYTE type) {
    return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
           type == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
           type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

}  // namespace

Security securityOf(HANDLE object) {
    Security security;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = ::GetSecurityInfo(
        object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &security.owner, nullptr, &security.acl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        throw std::system_error(static_cast<int>(error), std::system_category());
    }
    security.descriptor.reset(descriptor);
    return security;
}

bool isMachineAdministration(PSID sid) {
    // Made once; read by any thread afterwards.
    static const std::vector<BYTE> system = wellKnownSid(WinLocalSystemSid);
    static const std::vector<BYTE> administrators = wellKnownSid(WinBuiltinAdministratorsSid);
    static const std::vector<BYTE> installer = sidOfText(kTrustedInstaller);
    for (const std::vector<BYTE>* known : {&system, &administrators, &installer}) {
        if (::EqualSid(sid, const_cast<BYTE*>(known->data())) != 0) {
            return true;
        }
    }
    return false;
}

std::optional<PSID> untrustedHolder(PACL acl, DWORD rights,
                                    const std::function<bool(PSID)>& trusted) {
    for (DWORD index = 0; index < acl->AceCount; ++index) {
        void* entry = nullptr;
        if (::GetAce(acl, index, &entry) == 0) {
            continue;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || isDenial(header->AceType)) {
            continue;  // inherit-only entries are for what is made inside
        }
        // Every entry's mask follows its header.
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & rights) == 0) {
            continue;
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            return PSID{nullptr};
        }
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (!trusted(sid)) {
            return sid;
        }
    }
    return std::nullopt;
}

std::string accountName(PSID sid) {
    if (sid == nullptr) {
        return "anyone (an access entry with conditions)";
    }
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use{};
    if (::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use) != 0) {
        return (domainSize > 0 ? fromWide(domain) + "\\" : std::string()) + fromWide(name);
    }
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(sid, &text) == 0) {
        return "another user";
    }
    const LocalMemory owned(text);
    return fromWide(text);
}

std::optional<std::string> notAdministrationsAlone(PSID owner, PACL acl) {
    if (owner == nullptr) {
        return "has no owner (a file system without security, such as FAT)";
    }
    if (!isMachineAdministration(owner)) {
        return "belongs to " + accountName(owner);
    }
    if (acl == nullptr) {
        return "may be changed by everyone";
    }
    if (const auto holder = untrustedHolder(acl, kChangingRights, isMachineAdministration)) {
        return "may be changed by " + accountName(*holder);
    }
    return std::nullopt;
}

}  // namespace vistrel::win32
