#include "EveryoneMayWrite.h"

// windows.h first: the others build on it.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include "platform/win32/WideText.h"

namespace vistrel::app::test {

void LetEveryoneWrite(const std::string& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_NE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                  L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr),
              0);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
    std::wstring wide = win32::toWide(folder);
    const DWORD set = ::SetNamedSecurityInfoW(
        wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr);
    ::LocalFree(descriptor);
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS)) << folder;
}

}  // namespace vistrel::app::test
