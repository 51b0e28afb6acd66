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

#include "app/core/WorkingFolder.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wine.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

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

// This user's SID as text, for access lists that must still let the test write.
std::wstring UserSid() {
    HANDLE raw = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw) == 0) {
        return L"?";
    }
    const win32::UniqueHandle token(raw);
    std::vector<BYTE> buffer(256);
    DWORD size = 0;
    wchar_t* text = nullptr;
    if (::GetTokenInformation(token.get(), TokenUser, buffer.data(),
                              static_cast<DWORD>(buffer.size()), &size) == 0 ||
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text) ==
            0) {
        return L"?";
    }
    std::wstring sid = text;
    ::LocalFree(text);
    return sid;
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

class WorkingFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = support::makeTempFolder("vistrel-folder-");
        temp_ = root_ + "/temp/";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::set<std::string> Entries(const std::string& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::vector<std::string> Prepare() {
        return PrepareTempDir(temp_, [this] {
            ++pauses_;
        });
    }

    std::string root_;
    std::string temp_;
    int pauses_ = 0;
};

TEST(ExecutableFolderTest, IsTheFolderOfThisProgram) {
    const std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    wchar_t name[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, name, MAX_PATH), 0U);
    EXPECT_EQ(fs::path(name).parent_path(), fs::path(folder).parent_path());
}

// --data-dir ~ must not wipe what a person keeps in ~/temp.
TEST_F(WorkingFolderTest, OnlyOwnNamesAreRemoved) {
    Prepare();
    fs::create_directories(temp_ + "a/b");
    std::ofstream(temp_ + "a/b/old.jpg") << "old";
    for (const char* own : {"success.jpg", "version.jpg", "20240101-120000000.jpg",
                            ".converting-abc123", ".marker-xyz789"}) {
        std::ofstream(temp_ + own) << "ours";
    }
    std::ofstream(temp_ + "notes.txt") << "a person's";
    fs::create_directory(temp_ + "20240101-120000001.jpg");  // a folder is never ours

    const std::vector<std::string> kept = Prepare();
    const std::set<std::string> left{"a", "notes.txt", "20240101-120000001.jpg"};
    EXPECT_EQ(Entries(temp_), left);
    EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()), left);
    EXPECT_TRUE(fs::exists(temp_ + "a/b/old.jpg"));
    EXPECT_EQ(pauses_, 0);
}

// The counterpart of 0700: an access list of their own with nobody else in it.
TEST_F(WorkingFolderTest, MissingFoldersAreMadeForThisUserOnly) {
    temp_ = root_ + "/x/y/temp/";
    Prepare();
    for (const std::string& made : {root_ + "/x", root_ + "/x/y", root_ + "/x/y/temp"}) {
        SCOPED_TRACE(made);
        bool isProtected = false;
        const std::wstring access = AccessOf(made, isProtected);
        ASSERT_NE(access, L"?");
        for (const wchar_t* other : {L";WD)", L";AU)", L";BU)"}) {
            EXPECT_EQ(access.find(other), std::wstring::npos) << win32::fromWide(access);
        }
    }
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

TEST_F(WorkingFolderTest, FileInTheWayGivesUpAfterRetrying) {
    std::ofstream(root_ + "/temp") << "in the way";
    EXPECT_THROW(Prepare(), std::runtime_error);
    EXPECT_GT(pauses_, 0);
    EXPECT_TRUE(fs::is_regular_file(root_ + "/temp"));
}

// Another user could swap the photos, or make a marker land elsewhere: the start refuses before
// anything is written or removed.
TEST_F(WorkingFolderTest, FolderAnotherUserCouldChangeIsRefusedUntouched) {
    struct Row {
        const char* why;
        std::wstring temp;  // access list of temp/, or empty for the private one
        std::wstring data;  // access list of the data folder, or empty for the test's own
        bool notUnderWine = false;
    };
    const std::wstring mine = L"(A;OICI;FA;;;" + UserSid() + L")";
    const std::vector<Row> rows = {
        {"everyone may write temp", L"D:P(A;OICI;FA;;;WD)", L""},
        {"everyone may add files to temp", L"D:P(A;OICI;0x2;;;WD)", L""},
        {"everyone may remove what is in the data folder", L"", L"D:P(A;OICI;FA;;;WD)"},
        // Modify, as a folder at a drive's root inherits it: renaming the data folder away and
        // putting another in its place needs DELETE alone. Wine keeps only what the Unix mode
        // can say, which has no DELETE.
        {"others may rename the data folder", L"", L"D:P" + mine + L"(A;;SD;;;AU)", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        if (row.notUnderWine && support::runningUnderWine()) {
            continue;
        }
        const std::string data = root_ + "/data";
        const std::string temp = data + "/temp";
        if (!row.data.empty()) {
            MakeFolderWith(data, row.data.c_str());
        } else {
            fs::create_directory(data);
        }
        if (!row.temp.empty()) {
            MakeFolderWith(temp, row.temp.c_str());
        } else {
            fs::create_directory(temp);
        }
        std::ofstream(temp + "/20240101-120000000.jpg") << "swapped photo";
        EXPECT_THROW(PrepareTempDir(temp + "/", [] {}), TUnsafeFolderError);
        EXPECT_EQ(Entries(temp), std::set<std::string>{"20240101-120000000.jpg"});
        fs::remove_all(data);
    }
}

// An elevated run leaves temp/ to the Administrators group; the next ordinary run goes on with it,
// as LocalSystem's: both may change anything anyway.
TEST_F(WorkingFolderTest, FolderOwnedByTheMachinesAdministrationIsTaken) {
    for (const WELL_KNOWN_SID_TYPE owner : {WinBuiltinAdministratorsSid, WinLocalSystemSid}) {
        SCOPED_TRACE(owner);
        Prepare();
        std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
        DWORD size = static_cast<DWORD>(sid.size());
        ASSERT_NE(::CreateWellKnownSid(owner, nullptr, sid.data(), &size), 0);
        std::wstring wide = win32::toWide(temp_);
        const DWORD set =
            ::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                    sid.data(), nullptr, nullptr, nullptr);
        if (set != ERROR_SUCCESS) {
            GTEST_SKIP() << "this user may not give the folder away: " << win32::errorMessage(set);
        }
        PSID kept = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                          &kept, nullptr, nullptr, nullptr, &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS));
        const bool given = ::EqualSid(kept, sid.data()) != 0;
        ::LocalFree(descriptor);
        if (!given) {
            GTEST_SKIP()
                << "the owner did not change (Wine keeps a file's owner as its Unix owner)";
        }
        std::ofstream(temp_ + "20240101-120000000.jpg") << "an earlier run's photo";
        EXPECT_NO_THROW(Prepare());
        EXPECT_EQ(Entries(temp_), std::set<std::string>{});
    }
}

TEST_F(WorkingFolderTest, RemovedWhileRunningIsMadeAgain) {
    Prepare();
    EXPECT_FALSE(RestoreTempDir(temp_));
    fs::remove_all(temp_);
    EXPECT_TRUE(RestoreTempDir(temp_));
    EXPECT_TRUE(fs::is_directory(temp_));
    // The cache cleaner removed the data folder along with it.
    fs::remove_all(root_);
    EXPECT_TRUE(RestoreTempDir(temp_));
    EXPECT_TRUE(fs::is_directory(temp_));
}

}  // namespace
}  // namespace vistrel::app
