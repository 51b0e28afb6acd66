#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/Utf8Path.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wine.h"
#include "tests/watch/TaskQueue.h"
#include "watch/FolderWatchWindows.h"
#include "watch/ReadChangesWindows.h"

namespace vistrel::watch {
namespace {

using app::TFileEvent;
using app::TFormWatch;

struct Event {
    TFileEvent action;
    std::string name;
    friend bool operator==(const Event&, const Event&) = default;
};

struct Failure {
    std::int32_t code;
    std::string text;
};

void MakeFolder(const std::string& path) {
    ASSERT_TRUE(::CreateDirectoryW(win32::toWide(path).c_str(), nullptr)) << path;
}

void WriteFile(const std::string& path) {
    const win32::UniqueHandle file(::CreateFileW(win32::toWide(path).c_str(), GENERIC_WRITE, 0,
                                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                                 nullptr));
    ASSERT_TRUE(file) << path;
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.get(), "photo", 5, &written, nullptr));
}

// The watcher as the form uses it, its worker's tasks run by the test's thread.
class FolderWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = support::makeTempFolder("vistrel-watch");
        watch_ = FolderWatchFactory()(queue_.MakePoster());
        watch_->SetOnNotify([this](TFormWatch&, TFileEvent action, const std::string& name) {
            events_.push_back({action, name});
        });
        watch_->SetOnError([this](TFormWatch&, std::int32_t code, const std::string& text) {
            failures_.push_back({code, text});
        });
    }
    void TearDown() override {
        watch_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(os::utf8Path(folder_), ignored);
    }

    std::string Path(const std::string& name) const { return folder_ + "\\" + name; }
    // Whether event has come, running the posted tasks until it does; what came else.
    ::testing::AssertionResult Arrives(const Event& event) {
        if (queue_.DrainUntil([&] {
                return std::find(events_.begin(), events_.end(), event) != events_.end();
            })) {
            return ::testing::AssertionSuccess();
        }
        auto result = ::testing::AssertionFailure() << "came instead:";
        for (const Event& other : events_) {
            result << " (" << static_cast<int>(other.action) << " " << other.name << ")";
        }
        for (const Failure& failure : failures_) {
            result << " [" << failure.code << " " << failure.text << "]";
        }
        return result;
    }

    testing::TaskQueue queue_;
    std::string folder_;
    std::unique_ptr<TFormWatch> watch_;
    std::vector<Event> events_;
    std::vector<Failure> failures_;
};

// The subfolder is made after the start: Wine reports nothing in folders that were there before.
TEST_F(FolderWatchTest, AddedRenamedAndRemovedInASubfolderAreNamedWithSlashes) {
    watch_->SetDirectory(folder_);
    watch_->Start();
    MakeFolder(Path("exam"));
    ASSERT_TRUE(Arrives({TFileEvent::Added, "exam"}));
    const std::string photo = "exam/\xE6\xA3\x80\xE6\x9F\xA5\xF0\x9F\x93\xB7.jpg";  // 检查📷.jpg
    WriteFile(Path("exam\\a.tmp"));
    WriteFile(Path(photo));
    ASSERT_TRUE(Arrives({TFileEvent::Added, "exam/a.tmp"}));
    ASSERT_TRUE(Arrives({TFileEvent::Added, photo}));

    ASSERT_TRUE(::MoveFileW(win32::toWide(Path("exam\\a.tmp")).c_str(),
                            win32::toWide(Path("exam\\b.jpg")).c_str()));
    ASSERT_TRUE(Arrives({TFileEvent::RenamedNew, "exam/b.jpg"}));
    const auto renamed =
        std::find(events_.begin(), events_.end(), Event{TFileEvent::RenamedNew, "exam/b.jpg"});
    ASSERT_NE(renamed, events_.begin());
    EXPECT_EQ(*(renamed - 1), (Event{TFileEvent::RenamedOld, "exam/a.tmp"}));

    ASSERT_TRUE(::DeleteFileW(win32::toWide(Path("exam\\b.jpg")).c_str()));
    ASSERT_TRUE(Arrives({TFileEvent::Removed, "exam/b.jpg"}));
    EXPECT_TRUE(failures_.empty());
}

TEST_F(FolderWatchTest, AFileWrittenThroughItsShortNameIsReportedByItsLongName) {
    watch_->SetDirectory(folder_);
    watch_->Start();
    MakeFolder(Path("Examination 2026"));
    ASSERT_TRUE(Arrives({TFileEvent::Added, "Examination 2026"}));
    const std::string photo = "Examination 2026/fundus photograph.jpeg";
    WriteFile(Path(photo));
    ASSERT_TRUE(Arrives({TFileEvent::Added, photo}));
    std::wstring shortPath(MAX_PATH, L'\0');
    const DWORD length = ::GetShortPathNameW(win32::toWide(Path(photo)).c_str(), shortPath.data(),
                                             static_cast<DWORD>(shortPath.size()));
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, shortPath.size());
    shortPath.resize(length);
    ASSERT_NE(shortPath.find(L'~'), std::wstring::npos) << "the volume keeps no short names";

    events_.clear();
    const win32::UniqueHandle file(::CreateFileW(shortPath.c_str(), FILE_APPEND_DATA, 0, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.get(), "more", 4, &written, nullptr));
    ASSERT_TRUE(Arrives({TFileEvent::Other, photo}));
    for (const Event& event : events_) {
        EXPECT_EQ(event.name.find('~'), std::string::npos) << event.name;
    }
}

TEST_F(FolderWatchTest, StartFailsWithTheTextsOfANameThatCannotBeWatched) {
    WriteFile(Path("file.jpg"));
    const struct {
        std::string directory;
        std::string text;
    } cases[] = {
        {" \t", "Please specify a directory to watch"},
        {Path("missing"),
         "Error trying to create file handle for \"" + Path("missing") + "\". Error code: 2"},
        {Path("missing\\below"), "Error trying to create file handle for \"" +
                                     Path("missing\\below") + "\". Error code: 3"},
        {Path("file.jpg"),
         "Error trying to create file handle for \"" + Path("file.jpg") + "\". Error code: 267"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        watch_->SetDirectory(c.directory);
        try {
            watch_->Start();
            ADD_FAILURE() << "started";
        } catch (const std::exception& failure) {
            EXPECT_EQ(std::string(failure.what()), c.text);
        }
        EXPECT_FALSE(watch_->Running());
    }
}

TEST_F(FolderWatchTest, SameFolderInAnotherAsciiCaseOrWithBlanksKeepsTheWatch) {
    MakeFolder(Path("Camera"));
    watch_->SetDirectory(" " + Path("Camera") + "\r\n");
    EXPECT_EQ(watch_->Directory(), Path("Camera"));
    watch_->Start();
    watch_->SetDirectory(Path("cAMERA"));
    EXPECT_EQ(watch_->Directory(), Path("Camera"));
    EXPECT_TRUE(watch_->Running());
    // Restarted on a folder that cannot be opened: the name stays, the watcher is idle.
    EXPECT_THROW(watch_->SetDirectory(Path("missing")), std::exception);
    EXPECT_EQ(watch_->Directory(), Path("missing"));
    EXPECT_FALSE(watch_->Running());
}

TEST_F(FolderWatchTest, FolderRemovedOrMovedAwayEndsTheWatchWithTheFolderGoneCode) {
    const struct {
        const char* what;
        bool removed;
    } cases[] = {{"removed", true}, {"moved away", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.removed && support::runningUnderWine()) {
            continue;  // Wine removes a folder only once every handle to it is closed
        }
        const std::string watched = Path(std::string("watched ") + c.what);
        MakeFolder(watched);
        watch_->SetDirectory(watched);
        watch_->Start();
        failures_.clear();
        if (c.removed) {
            ASSERT_TRUE(::RemoveDirectoryW(win32::toWide(watched).c_str()));
        } else {
            ASSERT_TRUE(::MoveFileW(win32::toWide(watched).c_str(),
                                    win32::toWide(watched + " elsewhere").c_str()));
        }
        ASSERT_TRUE(queue_.DrainUntil([&] {
            return !failures_.empty();
        }));
        EXPECT_EQ(failures_.front().code, TFormWatch::kFolderGoneCode);
        // Wine names a handle by the path it was opened with, also after a move: nothing tells
        // it that the folder is elsewhere now.
        const bool toldMoved = !c.removed && !support::runningUnderWine();
        EXPECT_EQ(failures_.front().text, "The watched folder \"" + watched + "\" was " +
                                              (toldMoved ? "moved away" : "removed"));
        // Until stopped, as a worker that ended by itself leaves it.
        EXPECT_TRUE(watch_->Running());
        watch_->Stop();
        EXPECT_FALSE(watch_->Running());
    }
}

TEST_F(FolderWatchTest, StopEndsAnIdleWorkerWithinItsTimeoutAndPostsNothingMore) {
    std::size_t posted = 0;
    TReadChangesThread worker(folder_,
                              {[&](std::uint32_t, const std::string&) {
                                   ++posted;
                               },
                               [&](std::int32_t, const std::string&) {
                                   ++posted;
                               }},
                              true);
    EXPECT_TRUE(worker.Stop());
    WriteFile(Path("after.jpg"));
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(posted, 0u);
}

}  // namespace
}  // namespace vistrel::watch
