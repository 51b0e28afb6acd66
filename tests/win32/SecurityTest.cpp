#include <gtest/gtest.h>

#include <windows.h>
// after windows.h
#include <sddl.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Security.h"
#include "platform/win32/WideText.h"

namespace vistrel::win32 {
namespace {

// TrustedInstaller's service SID.
#define TRUSTED_INSTALLER L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"

// A security descriptor made from its text, with its owner and access list.
struct Described {
    explicit Described(const wchar_t* sddl) {
        PSECURITY_DESCRIPTOR made = nullptr;
        if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &made,
                                                                   nullptr) == 0) {
            ADD_FAILURE() << "not a descriptor";
            return;
        }
        descriptor.reset(made);
        BOOL defaulted = FALSE;
        BOOL present = FALSE;
        ::GetSecurityDescriptorOwner(made, &owner, &defaulted);
        ::GetSecurityDescriptorDacl(made, &present, &acl, &defaulted);
    }
    LocalMemory descriptor;
    PSID owner = nullptr;
    PACL acl = nullptr;
};

// What ends the reason, or "" when the object is the administration's alone.
std::string Verdict(PSID owner, PACL acl) {
    const auto problem = notAdministrationsAlone(owner, acl);
    if (!problem) {
        return "";
    }
    return problem->substr(0, problem->find(' '));
}

// Who owns the machine's settings and who may change them, over hand-made descriptors: the
// installer's access list passes, anything another user could have made or may change does not.
TEST(SecurityTest, OnlyTheMachinesAdministrationMayOwnAndChange) {
    struct Row {
        const wchar_t* sddl;
        std::string verdict;  // the reason's first word
    };
    const std::vector<Row> rows = {
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", ""},
        {L"O:SYD:P(A;;FA;;;SY)", ""},
        {L"O:" TRUSTED_INSTALLER L"D:P(A;;FA;;;" TRUSTED_INSTALLER L")(A;;FR;;;WD)", ""},
        // Inherit-only entries are for what is made inside; denials only take away.
        {L"O:BAD:P(A;;FA;;;BA)(A;OICIIO;FA;;;CO)(A;OICIIO;FA;;;BU)", ""},
        {L"O:BAD:P(D;;FA;;;BU)(A;;FA;;;BA)", ""},
        {L"O:BUD:P(A;;FA;;;SY)", "belongs"},
        {L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)", "belongs"},
        {L"O:AUD:P(A;;FA;;;BA)", "belongs"},
        {L"O:BAD:P(A;;FA;;;BA)(A;;FW;;;BU)", "may"},
        {L"O:BAD:P(A;;FA;;;BA)(A;;0x2;;;AU)", "may"},                  // add a file
        {L"O:BAD:P(A;;FA;;;BA)(A;;0x4;;;AU)", "may"},                  // add a folder
        {L"O:BAD:P(A;;FA;;;BA)(A;;0x40;;;AU)", "may"},                 // delete what is inside
        {L"O:BAD:P(A;;FA;;;BA)(A;;SD;;;AU)", "may"},                   // rename or delete it
        {L"O:BAD:P(A;;FA;;;BA)(A;;WD;;;WD)", "may"},                   // change its access
        {L"O:BAD:P(A;;FA;;;BA)(A;;WO;;;S-1-5-21-1-2-3-1001)", "may"},  // take it
        {L"O:BAD:P(A;;FA;;;BA)(A;;GA;;;IU)", "may"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fromWide(row.sddl));
        const Described described(row.sddl);
        EXPECT_EQ(Verdict(described.owner, described.acl), row.verdict);
    }
    const Described administrators(L"O:BAD:P(A;;FA;;;BA)");
    EXPECT_EQ(Verdict(nullptr, administrators.acl), "has");    // FAT and exFAT keep no owner
    EXPECT_EQ(Verdict(administrators.owner, nullptr), "may");  // no access list: anyone may
}

// An allow entry with conditions (or of any kind but the plain one) is weighed as anyone's: the
// check cannot tell whom its conditions let in, even when its SID is a trusted one.
TEST(SecurityTest, AllowEntriesOfOtherKindsCountAsAnyones) {
    std::vector<BYTE> administrators(SECURITY_MAX_SID_SIZE);
    DWORD sidSize = static_cast<DWORD>(administrators.size());
    ASSERT_NE(
        ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators.data(), &sidSize),
        0);
    // A callback entry: the plain entry's header, mask and SID, then its condition's bytes.
    const std::vector<BYTE> condition = {'a', 'r', 't', 'x', 0, 0, 0, 0};
    const DWORD entrySize = sizeof(ACCESS_ALLOWED_CALLBACK_ACE) - sizeof(DWORD) + sidSize +
                            static_cast<DWORD>(condition.size());
    std::vector<BYTE> entry(entrySize);
    auto* callback = reinterpret_cast<ACCESS_ALLOWED_CALLBACK_ACE*>(entry.data());
    callback->Header.AceType = ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
    callback->Header.AceFlags = 0;
    callback->Header.AceSize = static_cast<WORD>(entrySize);
    callback->Mask = FILE_ALL_ACCESS;
    std::memcpy(&callback->SidStart, administrators.data(), sidSize);
    std::memcpy(entry.data() + entrySize - condition.size(), condition.data(), condition.size());

    std::vector<BYTE> aclBytes(sizeof(ACL) + entrySize + 64);
    auto* acl = reinterpret_cast<PACL>(aclBytes.data());
    ASSERT_NE(::InitializeAcl(acl, static_cast<DWORD>(aclBytes.size()), ACL_REVISION_DS), 0);
    ASSERT_NE(::AddAce(acl, ACL_REVISION_DS, MAXDWORD, entry.data(), entrySize), 0);

    const auto holder = untrustedHolder(acl, kChangingRights, isMachineAdministration);
    ASSERT_TRUE(holder);
    EXPECT_EQ(*holder, nullptr);
    EXPECT_EQ(Verdict(administrators.data(), acl), "may");
    // Read rights alone are no one's concern.
    callback->Mask = FILE_GENERIC_READ;
    std::vector<BYTE> readBytes(sizeof(ACL) + entrySize + 64);
    auto* readAcl = reinterpret_cast<PACL>(readBytes.data());
    ASSERT_NE(::InitializeAcl(readAcl, static_cast<DWORD>(readBytes.size()), ACL_REVISION_DS), 0);
    ASSERT_NE(::AddAce(readAcl, ACL_REVISION_DS, MAXDWORD, entry.data(), entrySize), 0);
    EXPECT_EQ(Verdict(administrators.data(), readAcl), "");
}

}  // namespace
}  // namespace vistrel::win32
