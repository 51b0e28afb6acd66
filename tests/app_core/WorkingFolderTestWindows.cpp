#include <gtest/gtest.h>

#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "WorkingFolderFixture.h"
#include "app/core/WorkingFolder.h"
#include "platform/win32/WideText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wine.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;
using namespace test;  // the fixture

// Makes folder with the access list that sddl describes, set again once it is there: Wine makes
// a folder's access from the Unix mode, which the process's umask trims at its making.
void MakeFolderWith(const std::string& folder, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_NE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                     &descriptor, nullptr),
              0);
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    std::wstring wide = win32::toWide(folder);
    const BOOL made = ::CreateDirectoryW(wide.c_str(), &security);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
    const DWORD set =
        ::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, acl, nullptr);
    ::LocalFree(descriptor);
    ASSERT_NE(made, 0) << folder;
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS)) << folder;
}

// The folder's access list as text, with whether it is kept from inheriting.
std::wstring AccessOf(const std::string& folder, bool& isProtected) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL acl = nullptr;
    if (::GetNamedSecurityInfoW(win32::toWide(folder).c_str(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                                &descriptor) != ERROR_SUCCESS) {
        return L"?";
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    isProtected = (control & SE_DACL_PROTECTED) != 0;
    wchar_t* text = nullptr;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr);
    std::wstring result = text != nullptr ? text : L"?";
    ::LocalFree(text);
    ::LocalFree(descriptor);
    return result;
}

TEST(ExecutableFolderTest, IsTheFolderOfThisProgram) {
    const std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    wchar_t name[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, name, MAX_PATH), 0U);
    EXPECT_EQ(fs::path(name).parent_path(), fs::path(folder).parent_path());
}

// ... and nothing inherited from the folders above, whose access may widen later.
TEST_F(WorkingFolderTest, MadeFoldersInheritNothing) {
    if (support::runningUnderWine()) {
        GTEST_SKIP() << "Wine: a folder's access list is made from its Unix mode, which keeps no "
                        "protection from inheritance";
    }
    Prepare();
    bool isProtected = false;
    const std::wstring access = AccessOf(temp_, isProtected);
    EXPECT_TRUE(isProtected) << win32::fromWide(access);
}

}  // namespace

// The counterpart of 0700: an access list of its own with nobody else in it.
testing::AssertionResult test::ForThisUserOnly(const std::string& folder) {
    bool isProtected = false;
    const std::wstring access = AccessOf(folder, isProtected);
    for (const wchar_t* other : {L"?", L";WD)", L";AU)", L";BU)"}) {
        if (access.find(other) != std::wstring::npos) {
            return testing::AssertionFailure() << win32::fromWide(access);
        }
    }
    return testing::AssertionSuccess();
}

// No creation mask: a folder's access list comes from its parent or from the code.
test::CreationMaskCleared::CreationMaskCleared() = default;

test::CreationMaskCleared::~CreationMaskCleared() = default;

// An access list that lets everyone change temp/ or the data folder; the other of the two made
// as the test's own.
std::vector<test::UnsafeCase> test::UnsafeCases() {
    const auto withAccess = [](std::string why, const wchar_t* temp, const wchar_t* data) {
        return UnsafeCase{
            why, [temp, data](const std::string& dataFolder, const std::string& tempFolder) {
                if (data != nullptr) {
                    MakeFolderWith(dataFolder, data);
                } else {
                    fs::create_directory(dataFolder);
                }
                if (temp != nullptr) {
                    MakeFolderWith(tempFolder, temp);
                } else {
                    fs::create_directory(tempFolder);
                }
                return true;
            }};
    };
    return {
        withAccess("everyone may write temp", L"D:P(A;OICI;FA;;;WD)", nullptr),
        withAccess("everyone may add files to temp", L"D:P(A;OICI;0x2;;;WD)", nullptr),
        withAccess("everyone may remove what is in the data folder", nullptr,
                   L"D:P(A;OICI;FA;;;WD)"),
    };
}

}  // namespace vistrel::app
