#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "WatchTestSupport.h"
#include "watch/DirectoryWatch.h"

namespace vistrel::watch::testing {
namespace {

namespace fs = std::filesystem;

struct Note {
    TWatchAction action;
    std::string name;
};

class DirectoryWatchTest : public ::testing::Test {
  protected:
    // scripted: the worker reads through a ScriptedSource, so that the test can see its watches
    // and feed it records. withCloses: closes after writing are listed in closed.
    std::unique_ptr<TDirectoryWatch> MakeWatch(bool scripted, bool withCloses = false) {
        TEventSourceFactory factory;
        if (scripted) {
            factory = [state = script] {
                return std::make_unique<ScriptedSource>(state);
            };
        }
        auto made = std::make_unique<TDirectoryWatch>(queue.MakePoster(), factory);
        made->SetOnNotify([this](TDirectoryWatch&, TWatchAction action, const std::string& name) {
            notes.push_back({action, name});
        });
        made->SetOnError([this](TDirectoryWatch&, std::int32_t code, const std::string& text) {
            errors.push_back({code, text});
        });
        made->SetOnChange([this](TDirectoryWatch&) {
            ++changes;
        });
        if (withCloses) {
            made->SetOnClosed([this](TDirectoryWatch&, const std::string& name) {
                closed.push_back(name);
            });
        }
        return made;
    }

    void StartOn(const fs::path& folder, bool scripted = false, bool withCloses = false) {
        watch = MakeWatch(scripted, withCloses);
        watch->SetDirectory(folder.string());
        watch->Start();
    }

    int Count(TWatchAction action, const std::string& name) const {
        int count = 0;
        for (const Note& note : notes) {
            count += note.action == action && note.name == name ? 1 : 0;
        }
        return count;
    }
    bool WaitFor(TWatchAction action, const std::string& name) {
        return queue.DrainUntil([&] {
            return Count(action, name) > 0;
        });
    }
    // Index of the first such note, or -1.
    int IndexOf(TWatchAction action, const std::string& name) const {
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if (notes[i].action == action && notes[i].name == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    bool SawNameContaining(const std::string& part) const {
        for (const Note& note : notes) {
            if (note.name.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Records arrive in order, so once a fresh file in the watched folder is reported, every
    // change made before it has been reported too.
    void Settle() {
        const std::string name = "settled-" + std::to_string(++settles);
        WriteFile(dir / name);
        ASSERT_TRUE(WaitFor(waAdded, name));
    }

    TempDir dir;
    TaskQueue queue;
    std::shared_ptr<ScriptState> script = std::make_shared<ScriptState>();
    std::vector<Note> notes;
    std::vector<std::string> closed;
    std::vector<std::pair<std::int32_t, std::string>> errors;
    int changes = 0;
    int settles = 0;
    std::unique_ptr<TDirectoryWatch> watch;
};

// Longer than a tick of the clock that stamps file times.
constexpr auto kOlderThanStart = std::chrono::milliseconds(50);

TEST_F(DirectoryWatchTest, FileInAnExistingSubfolderArrivesWithItsRelativeName) {
    fs::create_directories(dir / "sub" / "deeper");
    StartOn(dir.Path(), true);
    ASSERT_TRUE(script->WaitForWatch(dir / "sub" / "deeper"));
    WriteFile(dir / "sub" / "photo.jpg");
    WriteFile(dir / "sub" / "deeper" / "photo.jpg");
    EXPECT_TRUE(WaitFor(waAdded, "sub/photo.jpg"));
    EXPECT_TRUE(WaitFor(waAdded, "sub/deeper/photo.jpg"));
}

// The subfolders' watches are added by the worker after Start has returned; files made in them
// meanwhile must still arrive, once each, and files that were there before must not.
TEST_F(DirectoryWatchTest, FilesMadeInExistingSubfoldersRightAfterStartArriveOnce) {
    constexpr int kFolders = 300;
    // Appended rather than "s" + std::to_string(i), on which GCC 12 warns falsely (-Wrestrict).
    const auto folderName = [](int i) {
        return std::string("s").append(std::to_string(i));
    };
    for (int i = 0; i < kFolders; ++i) {
        fs::create_directories(dir / folderName(i));
        WriteFile(dir / folderName(i) / "old.jpg");
    }
    std::this_thread::sleep_for(kOlderThanStart);
    StartOn(dir.Path());
    for (int i = 0; i < kFolders; ++i) {
        WriteFile(dir / folderName(i) / "new.jpg");
    }
    Settle();
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = folderName(i);
        EXPECT_EQ(Count(waAdded, folder + "/new.jpg"), 1) << folder;
        EXPECT_EQ(Count(waAdded, folder + "/old.jpg"), 0) << folder;
    }
}

TEST_F(DirectoryWatchTest, RenameGivesOldThenNew) {
    WriteFile(dir / "a.tmp");
    StartOn(dir.Path());
    fs::rename(dir / "a.tmp", dir / "a.jpg");
    ASSERT_TRUE(WaitFor(waRenamedNew, "a.jpg"));
    const int old = IndexOf(waRenamedOld, "a.tmp");
    ASSERT_GE(old, 0);
    EXPECT_EQ(IndexOf(waRenamedNew, "a.jpg"), old + 1);
}

TEST_F(DirectoryWatchTest, EntriesOfAFolderCreatedAMomentBeforeAreReportedExactlyOnce) {
    StartOn(dir.Path());
    const std::vector<std::vector<std::string>> layouts = {
        {"new"},
        {"top", "top/deep", "top/deep/er"},
        {"wide", "wide/a", "wide/b"},
    };
    std::vector<std::string> expected;
    for (int round = 0; round < 8; ++round) {
        for (const auto& folders : layouts) {
            for (const std::string& folder : folders) {
                const std::string name = std::to_string(round) + folder;
                fs::create_directory(dir / name);
                WriteFile(dir / name / "p.jpg");
                expected.push_back(name);
                expected.push_back(name + "/p.jpg");
            }
        }
    }
    Settle();
    for (const std::string& name : expected) {
        EXPECT_EQ(Count(waAdded, name), 1) << name;
    }
}

// The camera renames x.tmp to x.jpg in a folder it has just made: the folder's walk may list the
// file under its final name before the rename's records are read. One announcement, not two.
TEST_F(DirectoryWatchTest, FileListedByANewFolderWalkIsNotAnnouncedAgainByItsRename) {
    script->onSubfolderWatch = [this](const std::string& path, int watch) {
        if (fs::path(path) != dir / "exam") {
            return;
        }
        // What the kernel queued for the folder while its watch was being added.
        std::vector<std::byte> records = Record(watch, IN_CREATE, 0, "x.tmp");
        for (const auto& record :
             {Record(watch, IN_MOVED_FROM, 7, "x.tmp"), Record(watch, IN_MOVED_TO, 7, "x.jpg")}) {
            records.insert(records.end(), record.begin(), record.end());
        }
        script->Inject(std::move(records));
    };
    StartOn(dir.Path(), true);
    Settle();  // the first walk is over
    script->StartLosing();
    fs::create_directory(dir / "exam");
    WriteFile(dir / "exam" / "x.jpg");
    script->InjectAfterLoss(Record(script->RootWatch(), IN_CREATE | IN_ISDIR, 0, "exam"));
    ASSERT_TRUE(WaitFor(waRenamedOld, "exam/x.tmp"));
    Settle();
    EXPECT_EQ(Count(waAdded, "exam/x.jpg") + Count(waRenamedNew, "exam/x.jpg"), 1);
    EXPECT_EQ(Count(waAdded, "exam"), 1);
}

// The camera makes a folder, writes a photo into it and renames the folder at once: the folder
// may be gone before its watch is added, or before it is listed. The photo is still announced,
// under the folder's new name.
TEST_F(DirectoryWatchTest, PhotoInANewFolderRenamedAtOnceIsAnnouncedUnderTheNewName) {
    for (const bool watchAdded : {false, true}) {
        SCOPED_TRACE(watchAdded ? "renamed before the listing" : "renamed before the watch");
        notes.clear();
        script = std::make_shared<ScriptState>();
        const std::string exam = watchAdded ? "listed" : "unwatched";
        if (watchAdded) {
            script->onSubfolderWatch = [&](const std::string& path, int) {
                if (fs::path(path) == dir / exam) {
                    fs::rename(dir / exam, dir / (exam + "-done"));
                }
            };
        }
        StartOn(dir.Path(), true);
        Settle();
        script->StartLosing();
        fs::create_directory(dir / exam);
        WriteFile(dir / exam / "p.jpg");
        const int root = script->RootWatch();
        std::vector<std::byte> records = Record(root, IN_CREATE | IN_ISDIR, 0, exam);
        if (!watchAdded) {
            fs::rename(dir / exam, dir / (exam + "-done"));
            for (const auto& record : {Record(root, IN_MOVED_FROM | IN_ISDIR, 9, exam),
                                       Record(root, IN_MOVED_TO | IN_ISDIR, 9, exam + "-done")}) {
                records.insert(records.end(), record.begin(), record.end());
            }
        }
        script->InjectAfterLoss(std::move(records));
        ASSERT_TRUE(WaitFor(waRenamedNew, exam + "-done"));
        Settle();
        EXPECT_EQ(Count(waAdded, exam + "-done/p.jpg"), 1);
        WriteFile(dir / (exam + "-done") / "later.jpg");
        EXPECT_TRUE(WaitFor(waAdded, exam + "-done/later.jpg"));
    }
}

// A watched folder replaced by a link while its records were still unread: a new folder reported
// in it must not be walked through the link. Only with StayInside; without it links on the way
// are followed, as they always were.
TEST_F(DirectoryWatchTest, StayInsideWalksNoNewFolderThroughAFolderReplacedByALink) {
    const fs::path outside = dir / ".." / (dir.Path().filename().string() + "-outside");
    fs::create_directories(outside / "new");
    WriteFile(outside / "new" / "secret.jpg");
    for (const bool stayInside : {true, false}) {
        SCOPED_TRACE(stayInside ? "staying inside" : "following links");
        notes.clear();
        script = std::make_shared<ScriptState>();
        fs::remove_all(dir / "exam");
        fs::create_directory(dir / "exam");
        std::atomic<int> examWatch = -1;
        script->onSubfolderWatch = [&](const std::string& path, int added) {
            if (fs::path(path) == dir / "exam") {
                examWatch = added;
            }
        };
        watch = MakeWatch(true);
        watch->SetStayInside(stayInside);
        watch->SetDirectory(dir.Path().string());
        watch->Start();
        Settle();
        ASSERT_GE(examWatch.load(), 0);
        script->StartLosing();
        fs::rename(dir / "exam", dir / ".." / (dir.Path().filename().string() + "-gone"));
        fs::create_directory_symlink(outside, dir / "exam");
        script->InjectAfterLoss(Record(examWatch, IN_CREATE | IN_ISDIR, 0, "new"));
        ASSERT_TRUE(WaitFor(waAdded, "exam/new"));
        Settle();
        EXPECT_EQ(Count(waAdded, "exam/new/secret.jpg"), stayInside ? 0 : 1);
        watch.reset();
        fs::remove(dir / "exam");
        fs::remove_all(dir / ".." / (dir.Path().filename().string() + "-gone"));
    }
    fs::remove_all(outside);
}

// The program starts a pass when a writer closes a queued photo; nothing else may change for it.
TEST_F(DirectoryWatchTest, ClosesAfterWritingAreReportedApartAndLeaveTheNotesAsTheyWere) {
    struct Run {
        std::vector<std::pair<TWatchAction, std::string>> notes;
        std::vector<std::string> closed;
    };
    const auto run = [this](bool withCloses) {
        TempDir folder;
        fs::create_directory(folder / "old");
        WriteFile(folder / "read-only.jpg");
        notes.clear();
        closed.clear();
        script = std::make_shared<ScriptState>();
        StartOn(folder.Path(), true, withCloses);
        // Records are read only once the first walk is over, which then announces nothing more.
        WriteFile(folder / "walked.jpg");
        EXPECT_TRUE(WaitFor(waAdded, "walked.jpg"));
        WriteFile(folder / "top.jpg");
        WriteFile(folder / "old" / "in-old.jpg");
        fs::create_directory(folder / "new");
        EXPECT_TRUE(script->WaitForWatch(folder / "new"));
        WriteFile(folder / "new" / "in-new.jpg");
        std::ifstream(folder / "read-only.jpg").get();
        fs::rename(folder / "top.jpg", folder / "renamed.jpg");
        WriteFile(folder / "last.jpg");
        EXPECT_TRUE(WaitFor(waModified, "last.jpg"));
        if (withCloses) {
            EXPECT_TRUE(queue.DrainUntil([&] {
                return !closed.empty() && closed.back() == "last.jpg";
            }));
        }
        watch.reset();
        Run result;
        for (const Note& note : notes) {
            result.notes.emplace_back(note.action, note.name);
        }
        result.closed = closed;
        return result;
    };
    const Run without = run(false);
    const Run with = run(true);
    EXPECT_EQ(with.notes, without.notes);
    EXPECT_TRUE(without.closed.empty());
    EXPECT_EQ(with.closed, (std::vector<std::string>{"walked.jpg", "top.jpg", "old/in-old.jpg",
                                                     "new/in-new.jpg", "last.jpg"}));
}

// A close read between the two halves of a rename (another program writing meanwhile) must not
// make the rename look like a removal and a new file.
TEST_F(DirectoryWatchTest, CloseBetweenTheHalvesOfARenameLeavesItOneRename) {
    StartOn(dir.Path(), true, true);
    ASSERT_TRUE(script->WaitForWatch(dir.Path()));
    const int root = script->RootWatch();
    std::vector<std::byte> records = Record(root, IN_MOVED_FROM, 9, "x.tmp");
    for (const auto& record :
         {Record(root, IN_CLOSE_WRITE, 0, "other.jpg"), Record(root, IN_MOVED_TO, 9, "x.jpg")}) {
        records.insert(records.end(), record.begin(), record.end());
    }
    script->Inject(std::move(records));
    ASSERT_TRUE(WaitFor(waRenamedNew, "x.jpg"));
    const int old = IndexOf(waRenamedOld, "x.tmp");
    ASSERT_GE(old, 0);
    EXPECT_EQ(IndexOf(waRenamedNew, "x.jpg"), old + 1);
    EXPECT_EQ(Count(waRemoved, "x.tmp") + Count(waAdded, "x.jpg"), 0);
    EXPECT_EQ(closed, std::vector<std::string>{"other.jpg"});
}

TEST_F(DirectoryWatchTest, DirectorySetterTrimsControlsAndComparesExactly) {
    watch = MakeWatch(false);
    const std::string current = (dir / "Photos").string();
    watch->SetDirectory(current);
    changes = 0;
    struct Case {
        std::string value;
        bool changes;
    };
    const Case cases[] = {
        {current, false},
        {"  " + current + "\t\r\n", false},
        {std::string("\x01\x1f ") + current + "\x7f", true},  // DEL is not a control below 33
        {(dir / "photos").string(), true},
        {current + "/", true},
    };
    for (const Case& c : cases) {
        watch->SetDirectory(current);
        changes = 0;
        watch->SetDirectory(c.value);
        EXPECT_EQ(changes, c.changes ? 1 : 0) << c.value;
    }
    watch->SetDirectory(" \t" + current + "\n");
    EXPECT_EQ(watch->Directory(), current);
}

TEST_F(DirectoryWatchTest, ChangingTheFolderOnlyInCaseWatchesTheNewOne) {
    fs::create_directory(dir / "Photos");
    fs::create_directory(dir / "photos");
    StartOn(dir / "Photos");
    changes = 0;
    watch->SetDirectory((dir / "photos").string());
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(watch->Running());
    WriteFile(dir / "Photos" / "old.jpg");
    WriteFile(dir / "photos" / "new.jpg");
    ASSERT_TRUE(WaitFor(waAdded, "new.jpg"));
    EXPECT_EQ(Count(waAdded, "old.jpg"), 0);
}

TEST_F(DirectoryWatchTest, StartStopAndSettingsFireOnChangeAsCounted) {
    watch = MakeWatch(false);
    watch->Stop();
    EXPECT_EQ(changes, 0);
    watch->SetDirectory(dir.Path().string());
    EXPECT_EQ(changes, 1);
    watch->Start();
    EXPECT_EQ(changes, 2);
    watch->Start();
    EXPECT_EQ(changes, 2);
    watch->SetBufferSize(64);
    EXPECT_EQ(changes, 2);
    watch->SetWatchSubTree(true);  // unchanged
    watch->SetWatchOptions(TWatchOptions::All());
    watch->SetWatchActions(TWatchActions::All());
    EXPECT_EQ(changes, 2);
    watch->SetWatchSubTree(false);
    EXPECT_EQ(changes, 5);
    watch->SetWatchOptions({woFileName});
    EXPECT_EQ(changes, 8);
    watch->SetWatchActions({waAdded});
    EXPECT_EQ(changes, 11);
    EXPECT_TRUE(watch->Running());
    watch->Stop();
    EXPECT_EQ(changes, 12);
    EXPECT_FALSE(watch->Running());
    watch->SetWatchSubTree(true);  // idle: no restart
    EXPECT_EQ(changes, 13);
    EXPECT_FALSE(watch->Running());
}

TEST_F(DirectoryWatchTest, RestartThatFailsInsideASetterKeepsTheValueAndLeavesItIdle) {
    const std::string missing = (dir / "missing").string();
    struct Case {
        std::string value;
        std::string stored;
        std::string message;
    };
    const Case cases[] = {
        {" \t\n", "", "Please specify a directory to watch"},
        {missing, missing,
         "Error trying to create file handle for \"" + missing + "\". Error code: 2"},
    };
    for (const Case& c : cases) {
        StartOn(dir.Path());
        changes = 0;
        try {
            watch->SetDirectory(c.value);
            ADD_FAILURE() << "no error for " << c.value;
        } catch (const TWatchError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_EQ(watch->Directory(), c.stored);
        EXPECT_FALSE(watch->Running());
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(DirectoryWatchTest, StartRaisesTheTwoErrorTexts) {
    WriteFile(dir / "plain-file");
    struct Case {
        std::string directory;
        std::string message;
    };
    const Case cases[] = {
        {"", "Please specify a directory to watch"},
        {(dir / "none").string(), "Error trying to create file handle for \"" +
                                      (dir / "none").string() +
                                      "\". Error code: " + std::to_string(ENOENT)},
        {(dir / "plain-file").string(), "Error trying to create file handle for \"" +
                                            (dir / "plain-file").string() +
                                            "\". Error code: " + std::to_string(ENOTDIR)},
    };
    for (const Case& c : cases) {
        watch = MakeWatch(false);
        watch->SetDirectory(c.directory);
        changes = 0;
        try {
            watch->Start();
            ADD_FAILURE() << "no error for " << c.directory;
        } catch (const TWatchError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_FALSE(watch->Running());
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(DirectoryWatchTest, NotificationsPostedBeforeStopArriveAfterIt) {
    StartOn(dir.Path());
    WriteFile(dir / "before.jpg");
    ASSERT_TRUE(queue.WaitQueued(1));
    watch->Stop();
    EXPECT_TRUE(notes.empty());
    WriteFile(dir / "after.jpg");
    queue.Drain();
    EXPECT_EQ(Count(waAdded, "before.jpg"), 1);
    EXPECT_EQ(Count(waAdded, "after.jpg"), 0);
}

TEST_F(DirectoryWatchTest, TasksOfADestroyedWatcherAreDropped) {
    StartOn(dir.Path());
    WriteFile(dir / "late.jpg");
    ASSERT_TRUE(queue.WaitQueued(1));
    watch.reset();
    queue.Drain();
    EXPECT_TRUE(notes.empty());
}

TEST_F(DirectoryWatchTest, StopWhileTheFolderIsBusyReturnsAndPostsNothingMore) {
    StartOn(dir.Path());
    std::atomic<bool> done{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 0; !done; ++i) {
            const fs::path path = dir / ("busy" + std::to_string(i % 64));
            WriteFile(path);
            fs::remove(path);
            ++written;
        }
    });
    ASSERT_TRUE(queue.WaitQueued(200));
    watch->Stop();
    EXPECT_FALSE(watch->Running());
    const std::size_t queued = queue.Queued();
    const int before = written;
    while (written < before + 300) {
        std::this_thread::yield();
    }
    EXPECT_EQ(queue.Queued(), queued);
    done = true;
    writer.join();
}

TEST_F(DirectoryWatchTest, FolderRenamedInsideTheTreeKeepsItsWatchesAndOneMovedOutLosesThem) {
    StartOn(dir.Path());
    fs::create_directories(dir / "a" / "inner");
    WriteFile(dir / "a" / "inner" / "one.jpg");
    ASSERT_TRUE(WaitFor(waAdded, "a/inner/one.jpg"));

    fs::rename(dir / "a", dir / "b");
    WriteFile(dir / "b" / "inner" / "two.jpg");
    ASSERT_TRUE(WaitFor(waAdded, "b/inner/two.jpg"));
    const int old = IndexOf(waRenamedOld, "a");
    ASSERT_GE(old, 0);
    EXPECT_EQ(IndexOf(waRenamedNew, "b"), old + 1);

    TempDir outside;
    fs::rename(dir / "b", outside / "b");
    WriteFile(outside / "b" / "inner" / "three.jpg");
    WriteFile(outside / "b" / "four.jpg");
    Settle();
    EXPECT_EQ(Count(waRemoved, "b"), 1);
    EXPECT_FALSE(SawNameContaining("three.jpg"));
    EXPECT_FALSE(SawNameContaining("four.jpg"));
}

TEST_F(DirectoryWatchTest, FolderMovedInGetsWatchesWithoutAnnouncingItsContents) {
    TempDir outside;
    fs::create_directories(outside / "m" / "sub");
    WriteFile(outside / "m" / "sub" / "old.jpg");
    // Entries made in the very tick of the start count as new; this one is older.
    std::this_thread::sleep_for(kOlderThanStart);
    StartOn(dir.Path(), true);
    fs::rename(outside / "m", dir / "m");
    ASSERT_TRUE(script->WaitForWatch(dir / "m" / "sub"));
    WriteFile(dir / "m" / "sub" / "new.jpg");
    ASSERT_TRUE(WaitFor(waAdded, "m/sub/new.jpg"));
    // The first walk may still be listing m/sub and announce new.jpg before the record of m's
    // arrival is read.
    Settle();
    EXPECT_EQ(Count(waAdded, "m"), 1);
    EXPECT_EQ(Count(waAdded, "m/sub/new.jpg"), 1);
    EXPECT_FALSE(SawNameContaining("old.jpg"));
}

TEST_F(DirectoryWatchTest, SymbolicLinksAreNotFollowed) {
    TempDir outside;
    fs::create_directory(outside / "target");
    fs::create_directory_symlink(outside / "target", dir / "link");
    fs::create_directory(dir / "real");
    StartOn(dir.Path(), true);
    ASSERT_TRUE(script->WaitForWatch(dir / "real"));
    WriteFile(outside / "target" / "elsewhere.jpg");
    Settle();
    EXPECT_FALSE(SawNameContaining("elsewhere.jpg"));
}

TEST_F(DirectoryWatchTest, OptionsActionsAndSubTreeChooseWhatIsReported) {
    struct Case {
        const char* what;
        std::function<void(TDirectoryWatch&)> configure;
        std::function<void(const TempDir&)> act;  // the awaited note comes last
        TWatchAction awaitedAction;
        const char* awaitedName;
        bool onlyAwaitedAction;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"actions",
         [](TDirectoryWatch& w) {
             w.SetWatchActions({waRemoved});
         },
         [](const TempDir& d) {
             WriteFile(d / "x.jpg");
             fs::remove(d / "x.jpg");
         },
         waRemoved,
         "x.jpg",
         true,
         {}},
        {"folder names only",
         [](TDirectoryWatch& w) {
             w.SetWatchOptions({woDirName});
         },
         [](const TempDir& d) {
             WriteFile(d / "f.jpg");
             fs::create_directory(d / "d");
         },
         waAdded,
         "d",
         false,
         {"f.jpg"}},
        {"no subtree",
         [](TDirectoryWatch& w) {
             w.SetWatchSubTree(false);
         },
         [](const TempDir& d) {
             WriteFile(d / "sub" / "in-sub.jpg");
             WriteFile(d / "top.jpg");
         },
         waAdded,
         "top.jpg",
         false,
         {"in-sub.jpg"}},
        {"attributes",
         [](TDirectoryWatch& w) {
             w.SetWatchOptions({woAttributes});
         },
         [](const TempDir& d) {
             WriteFile(d / "sub" / "in-sub.jpg");
             fs::permissions(d / "sub" / "in-sub.jpg", fs::perms::owner_read);
         },
         waModified,
         "sub/in-sub.jpg",
         false,
         {}},
    };
    for (const Case& c : cases) {
        TempDir folder;
        fs::create_directory(folder / "sub");
        notes.clear();
        script = std::make_shared<ScriptState>();
        watch = MakeWatch(true);
        c.configure(*watch);
        watch->SetDirectory(folder.Path().string());
        watch->Start();
        ASSERT_TRUE(script->WaitForWatch(folder.Path())) << c.what;
        if (watch->WatchSubTree()) {
            ASSERT_TRUE(script->WaitForWatch(folder / "sub")) << c.what;
        }
        c.act(folder);
        ASSERT_TRUE(WaitFor(c.awaitedAction, c.awaitedName)) << c.what;
        for (const Note& note : notes) {
            EXPECT_TRUE(!c.onlyAwaitedAction || note.action == c.awaitedAction)
                << c.what << ": " << note.name;
        }
        for (const std::string& name : c.absent) {
            EXPECT_FALSE(SawNameContaining(name)) << c.what << ": " << name;
        }
        watch.reset();
    }
}

TEST_F(DirectoryWatchTest, OverflowIsReportedOnceAndTheRescanWatchesFoldersMadeMeanwhile) {
    fs::create_directory(dir / "known");
    StartOn(dir.Path(), true);
    ASSERT_TRUE(script->WaitForWatch(dir / "known"));
    WriteFile(dir / "known" / "first.jpg");
    ASSERT_TRUE(WaitFor(waAdded, "known/first.jpg"));

    script->StartLosing();
    fs::create_directories(dir / "late" / "deep");
    WriteFile(dir / "late" / "deep" / "lost.jpg");
    std::vector<std::byte> records = Record(script->RootWatch(), IN_CREATE, 0, "kept.jpg");
    const auto overflow = Record(-1, IN_Q_OVERFLOW);
    records.insert(records.end(), overflow.begin(), overflow.end());
    script->InjectAfterLoss(records);

    ASSERT_TRUE(queue.DrainUntil([&] {
        return !errors.empty();
    }));
    EXPECT_EQ(errors[0].first, 1022);
    EXPECT_FALSE(errors[0].second.empty());
    ASSERT_TRUE(script->WaitForWatch(dir / "late" / "deep"));
    WriteFile(dir / "late" / "deep" / "found.jpg");
    WriteFile(dir / "known" / "second.jpg");
    Settle();

    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(Count(waAdded, "known/first.jpg"), 1);
    EXPECT_EQ(Count(waAdded, "kept.jpg"), 1);
    EXPECT_EQ(Count(waAdded, "late/deep/found.jpg"), 1);
    EXPECT_EQ(Count(waAdded, "known/second.jpg"), 1);
    EXPECT_FALSE(SawNameContaining("lost.jpg"));
    EXPECT_EQ(Count(waAdded, "late"), 0);
}

TEST_F(DirectoryWatchTest, WatchLimitIsReportedOnceAndTheRestIsStillWatched) {
    fs::create_directories(dir / "s1" / "t");
    fs::create_directory(dir / "s2");
    script->subfolderFault = [](const std::string&) {
        return -ENOSPC;
    };
    StartOn(dir.Path(), true);
    ASSERT_TRUE(queue.DrainUntil([&] {
        return !errors.empty();
    }));
    fs::create_directory(dir / "s3");
    WriteFile(dir / "s3" / "unseen-later.jpg");
    Settle();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, ENOSPC);
    EXPECT_NE(errors[0].second.find("limit of watched folders"), std::string::npos);
    EXPECT_EQ(Count(waAdded, "s3"), 1);
}

TEST_F(DirectoryWatchTest, MalformedRecordsAreReportedAndWatchingGoesOn) {
    StartOn(dir.Path(), true);
    ASSERT_TRUE(script->WaitForWatch(dir.Path()));
    std::vector<std::byte> records = Record(script->RootWatch(), IN_CREATE, 0, "good.jpg");
    const auto truncated = Record(script->RootWatch(), IN_CREATE, 0, "cut-short.jpg");
    records.insert(records.end(), truncated.begin(), truncated.begin() + 20);
    script->Inject(records);
    ASSERT_TRUE(queue.DrainUntil([&] {
        return !errors.empty();
    }));
    EXPECT_EQ(errors[0].first, EBADMSG);
    EXPECT_EQ(Count(waAdded, "good.jpg"), 1);
    Settle();
    EXPECT_FALSE(SawNameContaining("cut-short"));
}

TEST_F(DirectoryWatchTest, WatchedFolderRemovedOrMovedAwayIsReportedOnceAndRunningStaysTrue) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> takeAway;
        const char* text;
    };
    const Case cases[] = {
        {"removed",
         [](const fs::path& folder) {
             fs::remove_all(folder);
         },
         "was removed"},
        {"moved away",
         [](const fs::path& folder) {
             fs::rename(folder, folder.string() + "-done");
         },
         "was moved away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        notes.clear();
        const fs::path watched = dir / c.name;
        fs::create_directories(watched / "sub");
        script = std::make_shared<ScriptState>();
        StartOn(watched, true);
        ASSERT_TRUE(script->WaitForWatch(watched / "sub"));
        c.takeAway(watched);
        ASSERT_TRUE(queue.DrainUntil([&] {
            return !errors.empty();
        }));
        EXPECT_EQ(errors[0].first, TDirectoryWatch::kFolderGoneCode);
        EXPECT_NE(errors[0].second.find(c.text), std::string::npos) << errors[0].second;
        EXPECT_TRUE(watch->Running());
        // Nothing more is reported under the old path.
        WriteFile(dir / (std::string(c.name) + "-done") / "after.jpg");
        watch->Stop();
        queue.Drain();
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_FALSE(SawNameContaining("after.jpg"));
    }
}

TEST(DirectoryWatchStop, AWorkerThatDoesNotEndIsLeftAndReleasesWhatItOwns) {
    TempDir dir;
    TaskQueue queue;
    auto state = std::make_shared<StuckState>();
    TDirectoryWatch watch(queue.MakePoster(), [state] {
        return std::make_unique<StuckSource>(state);
    });
    watch.SetDirectory(dir.Path().string());
    watch.Start();
    {
        std::unique_lock lock(state->mutex);
        ASSERT_TRUE(state->changed.wait_for(lock, kPatience, [&] {
            return state->waiting;
        }));
    }
    watch.Stop();
    EXPECT_FALSE(watch.Running());
    {
        std::lock_guard lock(state->mutex);
        EXPECT_FALSE(state->destroyed);
    }
    state->Release();
    EXPECT_TRUE(state->WaitDestroyed());
    EXPECT_EQ(queue.Queued(), 0u);
}

// Its first read fails by throwing, after errno was left at an unrelated value; from then on it
// only waits for the abort.
class ThrowingSource : public TWatchEventSource {
  public:
    explicit ThrowingSource(std::function<void()> fail) : fail_(std::move(fail)) {}
    int AddWatch(const std::string&, std::uint32_t) override { return 1; }
    void RemoveWatch(int) override {}
    WaitResult Wait(int abortFd, int timeoutMs, int* error) override {
        return failed_ ? WaitReadable(abortFd, -1, abortFd, timeoutMs, error) : WaitResult::Ready;
    }
    long Read(std::span<std::byte>) override {
        failed_ = true;
        errno = ENOTTY;
        fail_();
        return 0;
    }
    std::size_t Pending() override { return 0; }

  private:
    std::function<void()> fail_;
    bool failed_ = false;  // the worker thread's
};

TEST(DirectoryWatchErrorCode, AFailureCaughtAsAnExceptionReportsItsOwnCodeNotAStaleErrno) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::int32_t code;
    };
    const Case cases[] = {
        {"system error",
         [] {
             throw std::system_error(EACCES, std::generic_category(), "reading changes");
         },
         EACCES},
        {"out of memory",
         [] {
             throw std::bad_alloc();
         },
         ENOMEM},
        {"no system error behind it",
         [] {
             throw std::runtime_error("malformed");
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TaskQueue queue;
        TDirectoryWatch watch(queue.MakePoster(), [&c] {
            return std::make_unique<ThrowingSource>(c.fail);
        });
        std::vector<std::int32_t> codes;
        watch.SetOnError([&codes](TDirectoryWatch&, std::int32_t code, const std::string&) {
            codes.push_back(code);
        });
        watch.SetDirectory(dir.Path().string());
        watch.Start();
        ASSERT_TRUE(queue.DrainUntil([&] {
            return !codes.empty();
        }));
        watch.Stop();
        queue.Drain();
        EXPECT_EQ(codes, std::vector<std::int32_t>{c.code});
    }
}

}  // namespace
}  // namespace vistrel::watch::testing
