#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/core/FileLock.h"
#include "app/core/HeldFiles.h"
#include "app/core/PassTrigger.h"
#include "app/core/PathChecks.h"
#include "platform/os/HeldFolder.h"

namespace vistrel::app {

// How the conversion of one queued file ended, as the worker that ran it saw it. Holds paths and
// texts only, never pixels: finished results may wait for an earlier photo for a while.
struct TConversionOutcome {
    enum class TKind {
        Converted,  // output names the new JPEG
        NotImage,   // empty, not recognised or too low: dropped without a word
        Dropped,    // a bad file: dropped, and reason told
        Busy,       // a writer opened it after the lock test: tried again later
        Shortage,   // the system ran short of something (reason): tried again later
        Vanished,   // nothing at its path: its folder may have been renamed a moment ago
        NoFolder,   // the working folder cannot be used now: tried again later; reason, when set,
                    // is told once (with notice, when set)
    };
    TConversionOutcome() = default;
    TConversionOutcome(TKind kind, std::string output, std::string reason, std::string notice = {},
                       std::shared_ptr<const os::HeldFolder> folder = {})
        : kind(kind),
          output(std::move(output)),
          folder(std::move(folder)),
          reason(std::move(reason)),
          notice(std::move(notice)) {}

    TKind kind = TKind::NotImage;
    std::string output;
    // The folder output was written in (its path begins output): removed there when never listed.
    std::shared_ptr<const os::HeldFolder> folder;
    std::string reason;
    // What the person at the camera is told of a Dropped file, where it is not reason.
    std::string notice;
    // The working folder had gone, and the worker made it again before converting.
    bool workingFolderRemade = false;
};

// Converts the file at path; runs on a conversion worker and must not throw.
using TConverter = std::function<TConversionOutcome(const std::string& path)>;

// What the person at the camera is told.
enum class TIntakeNotice {
    PhotoFound,        // a file was queued
    PhotoConverted,    // a photo was listed
    WaitingForWriter,  // detail: the file waited for
    Reason,            // detail: why a conversion failed
};

// What the watcher said about a path under the watched folder.
enum class TFileEvent { Added, Removed, RenamedOld, RenamedNew, Other };

// The services the intake needs from the program around it. Every member but PostToUi is called
// on the UI thread.
class TIntakeShell {
  public:
    virtual ~TIntakeShell() = default;
    // Any thread: runs task later on the UI thread, never inline.
    virtual void PostToUi(std::function<void()> task) = 0;
    // The pass timer: a pass one interval after it was started, unless it already runs.
    virtual void StartTimer() = 0;
    virtual void StopTimer() = 0;
    virtual void Notice(TIntakeNotice notice, const std::string& detail) = 0;
    // One line for the log.
    virtual void Log(const std::string& line) = 0;
    // A converted photo takes the next place in processedFiles.
    virtual void Listed(const std::string& output) = 0;
    // No conversion of the watch period is under way any more (see PassUnderway).
    virtual void PassEnded() = 0;
    // A conversion found the working folder gone and made it again: its markers are missing.
    virtual void WorkingFolderRemade() = 0;
};

// Where the intake meets the system; tests put fakes in.
struct TIntakeSeams {
    std::function<THeldFiles::TClock::time_point()> now = &THeldFiles::TClock::now;
    TFileLockTest::TProbe probe = ProbeOpenByOthers;
    // Whether a file's leading bytes start like an image.
    std::function<bool(std::span<const std::uint8_t>)> recognised;
    // Runs a task, the conversion of path, on a conversion worker, later and never inline.
    std::function<void(const std::string& path, std::function<void()> task)> runOnWorker;
    // Conversions under way at once; the workers that runOnWorker has.
    std::size_t workers = 1;
    TConverter converter;
};

// The queue of announced files (newFiles) and the processing pass over it.
//
// The pass takes files from the front in order: an entry waits while another program holds the
// file (see THeldFiles for which held files may be passed over), and is otherwise handed to a
// conversion worker, up to one per worker, and the pass goes on to the next. Results are taken
// back in queue order: an entry's result is applied only once every entry before it has been
// applied or passed over, so processedFiles and the notices come in the order of newFiles however
// the conversions finish. A result that says "try later" (busy, short of a resource, vanished)
// ends the pass at its place as a failed conversion of the head did before; finished results
// behind it wait, as paths, and are applied after it. A watch period's start or stop forgets every
// entry: results of conversions still under way are discarded, and their outputs removed, when
// they come in.
//
// Besides the queue it keeps what is known about its entries: entries queued while nothing was at
// their path (unconfirmed), the first half of a folder rename, files held open by others, and the
// conversions in flight.
//
// Belongs to the UI thread: every member is called there; workers reach it only by posting.
class TIntakeQueue {
  public:
    using TClock = THeldFiles::TClock;

    // How long the pass waits for an entry that has nothing at its path to come back under its
    // folder's new name; the watcher reports the rename within moments.
    static constexpr TClock::duration kUnconfirmedWait = std::chrono::seconds(1);
    // Results finished or under way that are not listed yet, at most: a head that waits (a photo
    // being written, a full disk) must not let the photos behind it fill the working folder with
    // copies nobody lists yet.
    static constexpr std::size_t kMaxUnlisted = 32;

    TIntakeQueue(TIntakeShell& shell, TIntakeSeams seams);
    // Call Close first; what it leaves is forgotten.
    ~TIntakeQueue();
    TIntakeQueue(const TIntakeQueue&) = delete;
    TIntakeQueue& operator=(const TIntakeQueue&) = delete;

    // The working folder (path ends with a separator): our own outputs (and their temporary files)
    // are never queued. By identity, which links cannot hide, and by name, which stays when the
    // folder is made again while running.
    void SetWorkingFolder(std::optional<TFolderId> folder, std::string path) {
        workingFolder_ = folder;
        workingFolderPath_ = std::move(path);
    }

    // The watcher's announcement for path (under the watched folder, as the watcher holds it).
    // Files are queued also outside a watch period: announcements made just before a stop arrive
    // after it.
    void Announced(TFileEvent event, const std::string& path);
    // Its writer closed the file at path.
    void Closed(const std::string& path);

    // A start command: forgets every entry and runs passes. Stop: forgets every entry, no passes.
    void StartPeriod();
    void StopPeriod();
    bool WatchPeriod() const { return watchPeriod_; }

    // The timer's pass.
    void TimerFired();

    // Conversions of the watch period are under way, and the pass goes on when they finish.
    bool PassUnderway() const;

    // At the end of the program: results that come in from now on are discarded and their
    // outputs removed, and so are the finished ones not listed. Nothing is posted after it returns.
    void Close();

    // The queued paths, head first.
    std::vector<std::string> QueuedPaths() const;

  private:
    enum class TState { Queued, Converting, Finished };
    struct TEntry {
        std::uint64_t id = 0;  // unique for the life of the queue; increasing from head to tail
        std::string path;
        TState state = TState::Queued;
        // Held open by another program and let others overtake it in this pass; it keeps its
        // place, and the results behind it do not wait for it.
        bool passedOver = false;
        TConversionOutcome outcome;  // when Finished
    };
    struct TUnconfirmedEntry {
        TClock::time_point since;
        bool told = false;
    };
    enum class TUnconfirmed { Photo, Wait, Gone };
    class TMailbox;

    void PhotoFound(const std::string& path, bool told);
    void ForgetDeparted(const std::string& path);
    void FollowRenamedFolder(const std::string& from, const std::string& to);
    TUnconfirmed CheckUnconfirmed(const std::string& path);
    bool IsInWorkingFolder(const std::string& path) const;
    void Forget();

    void RequestPass();
    void PostPass();
    // A pass: from the timer or the trigger.
    void RunPass();
    // Hands out and takes back what it can; the pass goes on in it as results come in.
    void Advance();
    // Hands entries to free workers; true when it changed the queue or passed an entry over.
    bool Dispatch();
    // Applies finished results from the front, in order; true when it applied any.
    bool Apply();
    void Submit(TEntry& entry);
    // Worker results that were posted to the UI thread.
    void TakeResults();
    TEntry* FindEntry(std::uint64_t id);

    TIntakeShell& shell_;
    TIntakeSeams seams_;
    TFileLockTest fileLock_;
    THeldFiles heldFiles_;
    std::shared_ptr<TMailbox> mailbox_;

    std::deque<TEntry> newFiles;
    std::uint64_t nextId_ = 1;
    // Entries of newFiles that had nothing at their path when announced or when the pass came to
    // them (their folder had been renamed meanwhile); confirmed once something is there, with the
    // found notice unless it was already shown.
    std::map<std::string, TUnconfirmedEntry> unconfirmed_;
    // The first half of a rename the watcher just announced; used by the announcement after it.
    std::string renamedFrom_;
    std::optional<TFolderId> workingFolder_;
    std::string workingFolderPath_;
    // Passes besides the timer's.
    TPassTrigger passTrigger_{[this] {
        PostPass();
    }};
    // Tasks given to the workers whose results have not come back, of any watch period.
    std::size_t converting_ = 0;
    // A result said "try later": no entry is handed out until the next pass.
    bool stalled_ = false;
    // A conversion failed for want of a resource and the person at the camera was told so; until
    // a conversion succeeds again.
    bool shortageTold_ = false;
    // From a successful start command to the next stop command.
    bool watchPeriod_ = false;
    // PassUnderway as the last Advance left it.
    bool underway_ = false;
    bool closed_ = false;
};

}  // namespace vistrel::app
