#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "IntakeFakes.h"
#include "app/core/IntakeQueue.h"

namespace vistrel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TFakeShell;
using testing::TFakeWorkers;
using testing::WriteText;
using TKind = TConversionOutcome::TKind;

const std::string kPhotoBytes = "IMG" + std::string(60, 'p');

// One intake over a watched folder and a working folder, with fake workers, clock and lock test.
class IntakeQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.Path().empty());
        fs::create_directories(watched_);
        fs::create_directories(outputs_);
    }

    // workers: conversions at once.
    TIntakeQueue& Make(std::size_t workers) {
        intake_ = std::make_unique<TIntakeQueue>(
            shell_, fakes_.Seams(
                        workers,
                        [this] {
                            return now_;
                        },
                        [this](const std::string& path) {
                            return held_.contains(fs::path(path).filename().string());
                        }));
        return *intake_;
    }

    std::string PathOf(const std::string& name) const { return watched_ + "/" + name; }

    // The camera writes a file (whole, unless it is held) and the watcher announces it.
    void Announce(const std::string& name, const std::string& bytes = kPhotoBytes) {
        WriteText(PathOf(name), bytes);
        intake_->Announced(TFileEvent::Added, PathOf(name));
    }

    void Finish(const std::string& name) {
        ASSERT_TRUE(fakes_.Finish(name))
            << name
            << " was not handed out; handed out: " << ::testing::PrintToString(fakes_.handedOut);
        shell_.RunPosted();
    }

    std::vector<std::string> Queued() const {
        std::vector<std::string> names;
        for (const std::string& path : intake_->QueuedPaths()) {
            names.push_back(fs::path(path).filename().string());
        }
        return names;
    }

    std::set<std::string> Outputs() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(outputs_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // The notices and listings since the last call, without the found notices.
    std::vector<std::string> Seen() {
        std::vector<std::string> seen;
        for (std::string& line : shell_.seen) {
            if (line != "found") {
                seen.push_back(std::move(line));
            }
        }
        shell_.seen.clear();
        return seen;
    }

    testing::TScratchFolder scratch_;
    const std::string watched_ = scratch_.Path() + "/watched";
    const std::string outputs_ = scratch_.Path() + "/outputs";
    TFakeShell shell_;
    TFakeWorkers fakes_{outputs_};
    THeldFiles::TClock::time_point now_{};
    std::set<std::string> held_;  // names of files another program holds open
    std::unique_ptr<TIntakeQueue> intake_;
};

TEST_F(IntakeQueueTest, ConversionsRunOnePerWorkerAndAreListedInQueueOrder) {
    TIntakeQueue& intake = Make(3);
    intake.StartPeriod();
    for (const char* name : {"a", "b", "c", "d"}) {
        Announce(name);
    }
    EXPECT_EQ(shell_.seen, std::vector<std::string>(4, "found"));
    Seen();
    intake.TimerFired();
    EXPECT_EQ(fakes_.handedOut, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(shell_.timerRunning);
    // The last first: nothing is listed while an earlier photo converts.
    Finish("c");
    Finish("b");
    EXPECT_EQ(Seen(), std::vector<std::string>{});
    EXPECT_EQ(Outputs(), (std::set<std::string>{"b.jpg", "c.jpg"}));
    // A free worker takes the next one at once.
    EXPECT_EQ(fakes_.handedOut.back(), "d");
    Finish("a");
    EXPECT_EQ(Seen(), (std::vector<std::string>{"listed a.jpg", "converted", "listed b.jpg",
                                                "converted", "listed c.jpg", "converted"}));
    EXPECT_TRUE(intake.PassUnderway());
    Finish("d");
    EXPECT_EQ(Seen(), (std::vector<std::string>{"listed d.jpg", "converted"}));
    EXPECT_EQ(Queued(), std::vector<std::string>{});
    EXPECT_FALSE(intake.PassUnderway());
    EXPECT_EQ(shell_.passesEnded, 1);
}

// What a photo in the middle comes back with is handled at its place, however the conversions
// finish: a failure's notice comes between the ones of the photos around it; a result that says
// "later" ends the pass there, as a failing head did: the photo stays where it is, the finished
// ones behind it wait for it, and the next pass tries it again.
TEST_F(IntakeQueueTest, ResultInTheMiddleIsHandledAtItsPlace) {
    struct Case {
        const char* name;
        TConversionOutcome outcome;
        std::vector<std::string> seen;  // once c, b and a finished, in that order
        bool later;                     // b says "later": it stays, c waits behind it
    };
    const Case cases[] = {
        {"bad file",
         {TKind::Dropped, {}, "bad data"},
         {"listed a.jpg", "converted", "log dropped " + PathOf("b") + ": bad data",
          "reason bad data", "listed c.jpg", "converted"},
         false},
        {"not an image",
         {TKind::NotImage, {}, {}},
         {"listed a.jpg", "converted", "listed c.jpg", "converted"},
         false},
        {"written again after the lock test",
         {TKind::Busy, {}, {}},
         {"listed a.jpg", "converted"},
         true},
        {"short of disk space",
         {TKind::Shortage, {}, "no space"},
         {"listed a.jpg", "converted", "log cannot convert " + PathOf("b") + " for now: no space",
          "reason no space"},
         true},
        {"vanished, its folder renamed a moment ago",
         {TKind::Vanished, {}, "gone"},
         {"listed a.jpg", "converted"},
         true},
        // Told by whoever found it first (the working folder gives the reason once).
        {"working folder taken by another user, already told",
         {TKind::NoFolder, {}, {}},
         {"listed a.jpg", "converted"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell_.listed.clear();
        fs::remove_all(outputs_);
        fs::create_directories(outputs_);
        TIntakeQueue& intake = Make(3);
        fakes_.answers["b"] = c.outcome;
        intake.StartPeriod();
        for (const char* name : {"a", "b", "c"}) {
            Announce(name);
        }
        intake.TimerFired();
        Seen();
        Finish("c");
        Finish("b");
        Finish("a");
        EXPECT_EQ(Seen(), c.seen);
        if (c.later) {
            EXPECT_EQ(Queued(), (std::vector<std::string>{"b", "c"}));
            EXPECT_TRUE(Outputs().contains("c.jpg"));
            // Nothing more is handed out until the next pass.
            EXPECT_EQ(fakes_.Waiting(), 0u);
            intake.TimerFired();
            Finish("b");
            EXPECT_EQ(Seen(), std::vector<std::string>{});  // said once
            fakes_.answers.erase("b");
            intake.TimerFired();
            Finish("b");
            EXPECT_EQ(Seen(), (std::vector<std::string>{"listed b.jpg", "converted", "listed c.jpg",
                                                        "converted"}));
            EXPECT_EQ(shell_.listed.size(), 3u);
        }
        EXPECT_EQ(Queued(), std::vector<std::string>{});
        intake.StopPeriod();
    }
}

// A stop or a new start while photos convert: what they produce belongs to the ended watch period
// and is removed, never listed; the workers still busy with it count against the new period.
TEST_F(IntakeQueueTest, StopAndStartDuringConversionsDiscardTheirResultsAndFiles) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "start" : "stop");
        TIntakeQueue& intake = Make(2);
        intake.StartPeriod();
        for (const char* name : {"a", "b"}) {
            Announce(name);
        }
        intake.TimerFired();
        Finish("b");  // finished, waiting for a
        ASSERT_EQ(Outputs(), std::set<std::string>{"b.jpg"});
        if (restart) {
            intake.StartPeriod();
        } else {
            intake.StopPeriod();
            EXPECT_FALSE(shell_.timerRunning);
        }
        EXPECT_EQ(Outputs(), std::set<std::string>{});
        EXPECT_EQ(Queued(), std::vector<std::string>{});
        // The new period's photo waits for a worker: one is still busy with a.
        intake.StartPeriod();
        Announce("n");
        intake.TimerFired();
        Announce("m");
        intake.TimerFired();
        EXPECT_EQ(fakes_.Waiting(), 2u);  // a and n
        Finish("a");
        EXPECT_EQ(Outputs(), std::set<std::string>{});
        EXPECT_EQ(fakes_.handedOut.back(), "m");
        Finish("n");
        Finish("m");
        EXPECT_EQ(Seen(), (std::vector<std::string>{"listed n.jpg", "converted", "listed m.jpg",
                                                    "converted"}));
        EXPECT_EQ(Outputs(), (std::set<std::string>{"n.jpg", "m.jpg"}));
        intake.StopPeriod();
        fs::remove_all(outputs_);
        fs::create_directories(outputs_);
        fakes_.handedOut.clear();
    }
}

// A photo still being written at the head holds the photos behind it, also while a conversion in
// front of it runs: they are neither converted nor listed before it.
TEST_F(IntakeQueueTest, HeldPhotoHoldsThePhotosBehindItWhileAConversionRuns) {
    TIntakeQueue& intake = Make(3);
    intake.StartPeriod();
    Announce("a");
    held_.insert("b");
    Announce("b");
    Announce("c");
    intake.TimerFired();
    EXPECT_EQ(fakes_.handedOut, std::vector<std::string>{"a"});
    intake.TimerFired();
    EXPECT_EQ(fakes_.handedOut, std::vector<std::string>{"a"});
    Finish("a");
    EXPECT_EQ(fakes_.handedOut, std::vector<std::string>{"a"});
    EXPECT_EQ(Queued(), (std::vector<std::string>{"b", "c"}));
    // Held for long: named once, and still holding the rest.
    now_ += THeldFiles::kTellAfter;
    intake.TimerFired();
    intake.TimerFired();
    EXPECT_EQ(Seen(), (std::vector<std::string>{
                          "listed a.jpg", "converted",
                          "log waiting for " + PathOf("b") + " to be closed by its writer",
                          "waiting " + PathOf("b")}));
    held_.erase("b");
    intake.Closed(PathOf("b"));
    shell_.RunPosted();
    EXPECT_EQ(fakes_.handedOut, (std::vector<std::string>{"a", "b", "c"}));
    Finish("c");
    Finish("b");
    EXPECT_EQ(Seen(),
              (std::vector<std::string>{"listed b.jpg", "converted", "listed c.jpg", "converted"}));
}

// A file kept open that cannot be told to be an image (a lock file) is passed over after a grace:
// the photos behind it convert and are listed, in their order, while it keeps its place.
TEST_F(IntakeQueueTest, LockFilePassedOverLetsThePhotosBehindItBeListed) {
    TIntakeQueue& intake = Make(2);
    intake.StartPeriod();
    held_.insert("lock");
    Announce("lock", "");
    Announce("a");
    Announce("b");
    intake.TimerFired();
    EXPECT_EQ(fakes_.handedOut, std::vector<std::string>{});
    now_ += THeldFiles::kUndecidedGrace;
    intake.TimerFired();
    EXPECT_EQ(fakes_.handedOut, (std::vector<std::string>{"a", "b"}));
    Finish("b");
    // A new pass judges the lock file again while a converts; it is still passed over.
    intake.TimerFired();
    Finish("a");
    EXPECT_EQ(Seen(),
              (std::vector<std::string>{"listed a.jpg", "converted", "listed b.jpg", "converted"}));
    EXPECT_EQ(Queued(), std::vector<std::string>{"lock"});
}

// A file removed or renamed away while it converts: its entry goes at once, and so does what its
// conversion makes; the photos behind it do not wait for it.
TEST_F(IntakeQueueTest, FileThatDepartsWhileItConvertsIsNeitherListedNorKept) {
    for (const TFileEvent departure : {TFileEvent::Removed, TFileEvent::RenamedOld}) {
        TIntakeQueue& intake = Make(2);
        intake.StartPeriod();
        Announce("a");
        Announce("b");
        intake.TimerFired();
        Finish("b");
        intake.Announced(departure, PathOf("a"));
        shell_.RunPosted();
        EXPECT_EQ(Seen(), (std::vector<std::string>{"listed b.jpg", "converted"}));
        Finish("a");
        EXPECT_EQ(Outputs(), std::set<std::string>{"b.jpg"});
        EXPECT_EQ(shell_.listed.size(), 1u);
        intake.StopPeriod();
        shell_.listed.clear();
        fs::remove_all(outputs_);
        fs::create_directories(outputs_);
    }
}

// The camera renames the folder of an exam while a photo in it converts and the one behind has not
// been reached yet: the conversion that found nothing is tried again under the new name.
TEST_F(IntakeQueueTest, PhotosFollowTheirFolderRenamedWhileOneConverts) {
    TIntakeQueue& intake = Make(1);
    intake.StartPeriod();
    fs::create_directories(PathOf("exam"));
    Announce("exam/a");
    Announce("exam/b");
    intake.TimerFired();
    fs::rename(PathOf("exam"), PathOf("done"));
    intake.Announced(TFileEvent::RenamedOld, PathOf("exam"));
    intake.Announced(TFileEvent::RenamedNew, PathOf("done"));
    EXPECT_EQ(intake.QueuedPaths(), (std::vector<std::string>{PathOf("done/a"), PathOf("done/b")}));
    fakes_.answers["a"] = {TKind::Vanished, {}, "gone"};
    Finish("a");
    fakes_.answers.clear();
    intake.TimerFired();
    Finish("a");
    Finish("b");
    EXPECT_EQ(Seen(),
              (std::vector<std::string>{"listed a.jpg", "converted", "listed b.jpg", "converted"}));
}

// The end of the program: what is finished but not listed, and what comes in later, is removed.
TEST_F(IntakeQueueTest, CloseRemovesWhatWasNeverListed) {
    TIntakeQueue& intake = Make(3);
    intake.StartPeriod();
    for (const char* name : {"a", "b", "c"}) {
        Announce(name);
    }
    intake.TimerFired();
    Finish("b");
    ASSERT_TRUE(fakes_.Finish("c"));  // its result posted, not yet taken on the UI thread
    intake.Close();
    EXPECT_EQ(Outputs(), std::set<std::string>{});
    ASSERT_TRUE(fakes_.Finish("a"));
    shell_.RunPosted();
    EXPECT_EQ(Outputs(), std::set<std::string>{});
    EXPECT_EQ(shell_.listed, std::vector<std::string>{});
}

// Without a watch period nothing is handed out, and a stop's timer stays off.
TEST_F(IntakeQueueTest, OutsideAWatchPeriodFilesAreQueuedButNotConverted) {
    TIntakeQueue& intake = Make(2);
    Announce("a");
    intake.TimerFired();
    EXPECT_EQ(fakes_.handedOut, std::vector<std::string>{});
    EXPECT_FALSE(shell_.timerRunning);
    EXPECT_EQ(Queued(), std::vector<std::string>{"a"});
    intake.StartPeriod();
    EXPECT_EQ(Queued(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vistrel::app
