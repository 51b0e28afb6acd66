#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestImages.h"
#include "imaging/FileAccess.h"
#include "imaging/ProcessImage.h"
#include "platform/win32/OpenFile.h"
#include "platform/win32/WideText.h"
#include "tests/support/Files.h"

namespace vistrel::imaging {
namespace {

const auto kWanted = [](auto) {
    return true;
};

// The file at path, read with writers kept out or, withoutLease, allowed.
std::unique_ptr<SourceFile> ReadWholly(const std::string& path, bool withoutLease) {
    return readSourceFile(path, kWanted,
                          SourceFileHooks{.beforeLease = {}, .withoutLease = withoutLease});
}

// A writer that has the photo open makes the read fail as busy, whatever sharing it allows;
// once it has closed, the photo is read.
TEST(SourceFile, BusyWhileAWriterHoldsIt) {
    testing::TempDir folder;
    const std::string path = folder.path() + "photo";
    support::writeFile(path, std::vector<std::uint8_t>(100, 7));
    for (const DWORD share : {DWORD{FILE_SHARE_READ}, win32::kShareAll}) {
        SCOPED_TRACE(share);
        win32::UniqueHandle writer =
            win32::openFile(path, GENERIC_WRITE, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(writer);
        EXPECT_THROW(readSourceFile(path, kWanted), FileBusyError);
        writer.reset();
        EXPECT_NE(readSourceFile(path, kWanted), nullptr);
    }
}

// While the photo is read no one may open it for writing (the read lease's counterpart), while
// readers still may; without that hold writers may.
TEST(SourceFile, WritersAreKeptOutWhileItIsRead) {
    testing::TempDir folder;
    const std::string path = folder.path() + "photo";
    support::writeFile(path, std::vector<std::uint8_t>(100, 7));
    for (const bool withoutLease : {false, true}) {
        SCOPED_TRACE(withoutLease ? "writers allowed" : "held");
        auto file = ReadWholly(path, withoutLease);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(win32::openFile(path, GENERIC_READ, win32::kShareAll, OPEN_EXISTING, 0));
        const win32::UniqueHandle writer =
            win32::openFile(path, GENERIC_WRITE, win32::kShareAll, OPEN_EXISTING, 0);
        EXPECT_EQ(static_cast<bool>(writer), withoutLease);
        if (!withoutLease) {
            EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        EXPECT_EQ(file->bytes().size(), 100U);
        file.reset();
        EXPECT_TRUE(win32::openFile(path, GENERIC_WRITE, win32::kShareAll, OPEN_EXISTING, 0));
    }
}

// The camera's software may delete or rename a photo, and its folder, while it is read: the
// conversion must not lock it out. What was opened stays readable as it was.
TEST(SourceFile, PhotoAndItsFolderMayBeRenamedOrDeletedWhileItIsRead) {
    testing::TempDir folder;
    std::filesystem::create_directories(folder.path() + "shot");
    const std::string path = folder.path() + "shot\\photo";
    support::writeFile(path, std::vector<std::uint8_t>(100, 7));
    for (const bool withoutLease : {false, true}) {
        SCOPED_TRACE(withoutLease ? "writers allowed" : "held");
        auto file = ReadWholly(path, withoutLease);
        ASSERT_NE(file, nullptr);
        const std::wstring wide = win32::toWide(path);
        const std::wstring renamed = win32::toWide(folder.path() + "shot\\renamed");
        EXPECT_NE(::MoveFileExW(wide.c_str(), renamed.c_str(), 0), 0) << ::GetLastError();
        EXPECT_NE(::DeleteFileW(renamed.c_str()), 0) << ::GetLastError();
        EXPECT_EQ(file->bytes().size(), 100U);
        EXPECT_EQ(file->bytes()[99], 7);
        file.reset();
        EXPECT_NE(::RemoveDirectoryW(win32::toWide(folder.path() + "shot").c_str()), 0)
            << ::GetLastError();
        std::filesystem::create_directories(folder.path() + "shot");
        support::writeFile(path, std::vector<std::uint8_t>(100, 7));
    }
}

// The place check is given the file's real path in the form folders are written in: drive,
// backslashes, the names' own case, no "\\?\" in front, whatever spelling was asked for; and it is
// asked before a byte is read.
TEST(SourceFile, PlaceIsAskedWithTheRealPath) {
    testing::TempDir folder;
    std::filesystem::create_directories(folder.path() + "Inside");
    support::writeFile(folder.path() + "Inside/Photo", std::vector<std::uint8_t>(100, 1));
    const std::string real =
        std::filesystem::canonical(folder.path() + "Inside/Photo").make_preferred().string();
    std::string spelled = folder.path() + "inside/./../Inside/photo";
    std::replace(spelled.begin(), spelled.end(), '\\', '/');

    std::vector<std::string> asked;
    bool read = false;
    const auto wanted = [&read](auto) {
        return read = true;
    };
    const PlaceCheck refuse = [&](const std::string& realPath) {
        asked.push_back(realPath);
        return false;
    };
    EXPECT_THROW(readSourceFile(spelled, wanted, {}, refuse), OutsidePlaceError);
    EXPECT_FALSE(read);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_FALSE(asked[0].starts_with("\\\\?\\")) << asked[0];
    EXPECT_EQ(asked[0].find('/'), std::string::npos) << asked[0];
    EXPECT_TRUE(asked[0].ends_with("\\Inside\\Photo")) << asked[0];
    EXPECT_EQ(std::filesystem::path(asked[0]), std::filesystem::path(real));
}

// A converted photo appears only under its final name; the output's temporary file is gone.
TEST(OutputFile, PublishNeverReplacesAndLeavesNoTemporaryFile) {
    testing::TempDir folder;
    support::writeFile(folder.path() + "taken.jpg", std::vector<std::uint8_t>{1});
    {
        OutputFile file(folder.path());
        const std::vector<std::uint8_t> bytes{1, 2, 3};
        EXPECT_EQ(file.write(bytes), 0);
        const std::string name = file.publish([&](unsigned attempt) {
            return attempt == 0 ? "taken.jpg" : "free.jpg";
        });
        EXPECT_EQ(name, folder.path() + "free.jpg");
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"free.jpg", "taken.jpg"}));
    EXPECT_EQ(support::readFile(folder.path() + "taken.jpg"), std::vector<std::uint8_t>{1});
    { OutputFile dropped(folder.path()); }
    EXPECT_EQ(folder.entries().size(), 2U);
}

}  // namespace
}  // namespace vistrel::imaging
