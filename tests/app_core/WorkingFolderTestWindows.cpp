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
        return PrepareTempDir(temp_,
                              [this] {
                                  ++pauses_;
                              })
            .kept;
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
        const wchar_t* temp;  // access list of temp/, or none for the private one
        const wchar_t* data;  // access list of the data folder, or none for the test's own
    };
    const std::vector<Row> rows = {
        {"everyone may write temp", L"D:P(A;OICI;FA;;;WD)", nullptr},
        {"everyone may add files to temp", L"D:P(A;OICI;0x2;;;WD)", nullptr},
        {"everyone may remove what is in the data folder", nullptr, L"D:P(A;OICI;FA;;;WD)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const std::string data = root_ + "/data";
        const std::string temp = data + "/temp";
        if (row.data != nullptr) {
            MakeFolderWith(data, row.data);
        } else {
            fs::create_directory(data);
        }
        if (row.temp != nullptr) {
            MakeFolderWith(temp, row.temp);
        } else {
            fs::create_directory(temp);
        }
        std::ofstream(temp + "/20240101-120000000.jpg") << "swapped photo";
        EXPECT_THROW(PrepareTempDir(temp + "/", [] {}), TUnsafeFolderError);
        EXPECT_EQ(Entries(temp), std::set<std::string>{"20240101-120000000.jpg"});
        fs::remove_all(data);
    }
}

TEST_F(WorkingFolderTest, RemovedWhileRunningIsMadeAgain) {
    TWorkingFolder folder(temp_);
    folder.Prepare([] {});
    EXPECT_FALSE(folder.Use().remade);
    fs::remove_all(temp_);
    EXPECT_TRUE(folder.Use().remade);
    EXPECT_TRUE(fs::is_directory(temp_));
    // The cache cleaner removed the data folder along with it.
    fs::remove_all(root_);
    EXPECT_TRUE(folder.Use().remade);
    EXPECT_TRUE(fs::is_directory(temp_));
}

}  // namespace
}  // namespace vistrel::app
