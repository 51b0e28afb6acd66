#include "app/core/IntakeQueue.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <utility>

#include "app/core/PathText.h"

namespace vistrel::app {
namespace {

// An output that will never be listed: it must not fill the disk of a service that runs for months.
// Removed in the folder it was written in, never through a path another user may have redirected.
void RemoveOutput(const TConversionOutcome& outcome) {
    if (outcome.kind == TConversionOutcome::TKind::Converted && outcome.folder &&
        outcome.output.starts_with(outcome.folder->path())) {
        outcome.folder->removeFile(
            std::string_view(outcome.output).substr(outcome.folder->path().size()));
    }
}

}  // namespace

// Results of the workers on their way to the UI thread. Shared by the queue and the tasks it gave
// out, so that a task that finishes after the queue is gone still has somewhere to go.
class TIntakeQueue::TMailbox {
  public:
    explicit TMailbox(TIntakeShell& shell) : shell_(shell) {}

    // UI thread: where posted wake-ups lead; null once closed.
    TIntakeQueue* owner = nullptr;

    // Worker: one wake-up at a time is posted however many results arrive meanwhile.
    void Deliver(std::uint64_t id, TConversionOutcome outcome,
                 const std::weak_ptr<TMailbox>& self) {
        const std::lock_guard lock(mutex_);
        if (closed_) {
            RemoveOutput(outcome);
            return;
        }
        results_.emplace_back(id, std::move(outcome));
        if (!wakePosted_) {
            wakePosted_ = true;
            // Under the lock, so that once Close has returned nothing is posted any more.
            shell_.PostToUi([self] {
                if (const auto mailbox = self.lock(); mailbox && mailbox->owner != nullptr) {
                    mailbox->owner->TakeResults();
                }
            });
        }
    }

    // UI thread.
    std::vector<std::pair<std::uint64_t, TConversionOutcome>> Take() {
        const std::lock_guard lock(mutex_);
        wakePosted_ = false;
        return std::exchange(results_, {});
    }

    // UI thread: results that arrive from now on are discarded at once.
    std::vector<std::pair<std::uint64_t, TConversionOutcome>> Close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        owner = nullptr;
        return std::exchange(results_, {});
    }

  private:
    TIntakeShell& shell_;
    std::mutex mutex_;
    // Guarded by mutex_.
    std::vector<std::pair<std::uint64_t, TConversionOutcome>> results_;
    bool wakePosted_ = false;
    bool closed_ = false;
};

TIntakeQueue::TIntakeQueue(TIntakeShell& shell, TIntakeSeams seams)
    : shell_(shell),
      seams_(std::move(seams)),
      fileLock_(seams_.probe, seams_.now),
      heldFiles_(seams_.now),
      mailbox_(std::make_shared<TMailbox>(shell)) {
    mailbox_->owner = this;
    seams_.workers = std::max<std::size_t>(seams_.workers, 1);
}

TIntakeQueue::~TIntakeQueue() {
    mailbox_->owner = nullptr;
}

void TIntakeQueue::Announced(TFileEvent event, const std::string& path) {
    const std::string renamedFrom = std::exchange(renamedFrom_, {});
    if (event == TFileEvent::Removed || event == TFileEvent::RenamedOld) {
        ForgetDeparted(path);
        if (event == TFileEvent::RenamedOld) {
            renamedFrom_ = path;
        }
        return;
    }
    if (event != TFileEvent::Added && event != TFileEvent::RenamedNew) {
        return;
    }
    if (event == TFileEvent::RenamedNew && !renamedFrom.empty()) {
        // Not asked whether path is a folder: in a storm of renames it may be gone already, while
        // its later names are still to come.
        FollowRenamedFolder(renamedFrom, path);
    }
    // Case-sensitive over the whole path, folders included, on every system: a camera's "X.TMP"
    // is a photo's name.
    if (path.find(".tmp") != std::string::npos || IsInWorkingFolder(path)) {
        return;
    }
    if (IsRegularFile(path)) {
        newFiles.push_back(TEntry{nextId_++, path, TState::Queued, false, {}});
        PhotoFound(path, false);
    } else if (event == TFileEvent::Added && NothingAt(path)) {
        // Its folder may have been renamed since (the camera renames exam to exam-done at once):
        // kept at its place without a word, so that the rename's announcement can bring it back.
        // Not for the new name of a rename: a storm of folder renames would fill the queue.
        newFiles.push_back(TEntry{nextId_++, path, TState::Queued, false, {}});
        unconfirmed_.try_emplace(path, TUnconfirmedEntry{seams_.now()});
    }
}

// A queued entry is known to be a photo: said once, and converted at once when it came whole.
void TIntakeQueue::PhotoFound(const std::string& path, bool told) {
    if (!told) {
        shell_.Notice(TIntakeNotice::PhotoFound, {});
    }
    if (!watchPeriod_) {
        return;
    }
    // Nobody else holds it open: it came whole, moved or renamed into place, and no close will
    // follow. The lease alone answers this; its fallback needs a pass's interval, and it is left
    // to the timer.
    const std::optional<TOpenProbe> probe = seams_.probe(path);
    if (probe && probe->answer == TOpenByOthers::No) {
        RequestPass();
    }
}

// A queued file was removed or renamed away: its entry goes, or it would wait for nothing. A
// conversion of it under way is discarded when it comes in.
void TIntakeQueue::ForgetDeparted(const std::string& path) {
    // The earliest entry: a later one of the same path was announced after this departure.
    const auto queued = std::find_if(newFiles.begin(), newFiles.end(), [&](const TEntry& entry) {
        return entry.path == path;
    });
    if (queued == newFiles.end()) {
        return;
    }
    const bool wasHead = queued == newFiles.begin();
    if (queued->state == TState::Finished) {
        RemoveOutput(queued->outcome);
    }
    newFiles.erase(queued);
    if (std::none_of(newFiles.begin(), newFiles.end(), [&](const TEntry& entry) {
            return entry.path == path;
        })) {
        unconfirmed_.erase(path);
        heldFiles_.Forget(path);
    }
    // The photos behind it may have waited for it.
    if (wasHead && !newFiles.empty()) {
        RequestPass();
    }
}

// Its writer is done with a queued file: the pass need not wait for the timer. Closes of files
// that are not queued (the camera's logs, our own outputs) start nothing.
void TIntakeQueue::Closed(const std::string& path) {
    if (watchPeriod_ && std::any_of(newFiles.begin(), newFiles.end(), [&](const TEntry& entry) {
            return entry.path == path;
        })) {
        RequestPass();
    }
}

// The camera may rename a folder (exam to exam-done) before the pass reaches the photos in it:
// their queued paths follow, or the photos would be lost. A conversion under way keeps what it
// opened; one that found nothing comes back as vanished and is tried under the new name.
void TIntakeQueue::FollowRenamedFolder(const std::string& from, const std::string& to) {
    for (TEntry& entry : newFiles) {
        if (auto moved = MovedPath(entry.path, from, to)) {
            entry.path = std::move(*moved);
        }
    }
    // Every entry is asked: where case does not tell names apart, the map's order does not group
    // the paths below a folder.
    std::vector<std::pair<std::string, TUnconfirmedEntry>> moved;
    for (auto entry = unconfirmed_.begin(); entry != unconfirmed_.end();) {
        if (auto path = MovedPath(entry->first, from, to)) {
            moved.emplace_back(std::move(*path), entry->second);
            entry = unconfirmed_.erase(entry);
        } else {
            ++entry;
        }
    }
    for (auto& [path, unconfirmed] : moved) {
        if (IsRegularFile(path)) {
            PhotoFound(path, unconfirmed.told);
        } else {
            unconfirmed_.try_emplace(std::move(path), unconfirmed);  // another rename may follow
        }
    }
}

// An entry queued while nothing was at its path: a photo once something is there; until then the
// pass waits for it briefly, since the rename that brings it back may not have been read yet.
TIntakeQueue::TUnconfirmed TIntakeQueue::CheckUnconfirmed(const std::string& path) {
    const auto entry = unconfirmed_.find(path);
    if (entry == unconfirmed_.end()) {
        return TUnconfirmed::Photo;
    }
    if (IsRegularFile(path)) {
        if (!entry->second.told) {
            shell_.Notice(TIntakeNotice::PhotoFound, {});
        }
        unconfirmed_.erase(entry);
        return TUnconfirmed::Photo;
    }
    if (seams_.now() - entry->second.since < kUnconfirmedWait) {
        return TUnconfirmed::Wait;
    }
    // Nothing came of it: a file made and removed again, or moved out of the tree.
    unconfirmed_.erase(entry);
    return TUnconfirmed::Gone;
}

// The watched tree may hold the working folder (a start on "/" or on the folder beside the
// executable): our own outputs, and their hidden temporary files, must not come back as photos.
bool TIntakeQueue::IsInWorkingFolder(const std::string& path) const {
    return (workingFolder_ && ContainingFolderIdOf(path) == workingFolder_) ||
           PathBelow(path, workingFolderPath_).has_value();
}

void TIntakeQueue::Forget() {
    for (const TEntry& entry : newFiles) {
        if (entry.state == TState::Finished) {
            RemoveOutput(entry.outcome);
        }
    }
    newFiles.clear();
    heldFiles_.Clear();
    unconfirmed_.clear();
    renamedFrom_.clear();
    stalled_ = false;
}

void TIntakeQueue::StartPeriod() {
    Forget();
    watchPeriod_ = true;
    // Whether or not the answer reaches the client: a client that went away must not leave a
    // watch period in which nothing is ever converted.
    shell_.StartTimer();
}

void TIntakeQueue::StopPeriod() {
    watchPeriod_ = false;
    shell_.StopTimer();
    Forget();
}

void TIntakeQueue::TimerFired() {
    RunPass();
}

void TIntakeQueue::RequestPass() {
    if (watchPeriod_) {
        passTrigger_.Request();
    }
}

void TIntakeQueue::PostPass() {
    shell_.PostToUi([mailbox = std::weak_ptr<TMailbox>(mailbox_)] {
        const auto alive = mailbox.lock();
        TIntakeQueue* const queue = alive ? alive->owner : nullptr;
        if (queue != nullptr && queue->passTrigger_.Fire() && queue->watchPeriod_) {
            queue->RunPass();
        }
    });
}

void TIntakeQueue::RunPass() {
    shell_.StopTimer();
    {
        const TPassTrigger::TRunning running(passTrigger_);
        // A new pass looks again at the head a result sent back, and at the held files.
        stalled_ = false;
        for (TEntry& entry : newFiles) {
            entry.passedOver = false;
        }
        Advance();
    }
    // A stop ended the watch period: the timer stays off.
    if (watchPeriod_) {
        shell_.StartTimer();
    }
    // A sign during the pass may concern a file it passed over: one more pass looks again.
    if (passTrigger_.TakeWanted()) {
        RequestPass();
    }
}

void TIntakeQueue::Advance() {
    for (;;) {
        // Results first: one that says "later" ends the pass before anything behind it is handed
        // out.
        const bool applied = Apply();
        const bool dispatched = watchPeriod_ && !stalled_ && !closed_ && Dispatch();
        if (!dispatched && !applied) {
            break;
        }
    }
    const bool underway = PassUnderway();
    if (underway_ && !underway) {
        shell_.PassEnded();
    }
    underway_ = underway;
}

bool TIntakeQueue::Dispatch() {
    bool changed = false;
    std::size_t unlisted = static_cast<std::size_t>(
        std::count_if(newFiles.begin(), newFiles.end(), [](const TEntry& entry) {
            return entry.state != TState::Queued;
        }));
    for (std::size_t position = 0; position < newFiles.size();) {
        if (converting_ >= seams_.workers || unlisted >= kMaxUnlisted) {
            break;
        }
        TEntry& entry = newFiles[position];
        if (entry.state != TState::Queued || entry.passedOver) {
            ++position;
            continue;
        }
        const TUnconfirmed confirmed = CheckUnconfirmed(entry.path);
        if (confirmed == TUnconfirmed::Wait) {
            break;
        }
        if (confirmed == TUnconfirmed::Gone) {
            newFiles.erase(newFiles.begin() + static_cast<std::ptrdiff_t>(position));
            changed = true;
            continue;
        }
        if (fileLock_.IsFileLocked(entry.path)) {
            const THeldJudgement held = heldFiles_.Judge(
                entry.path, ReadLeadingBytes(entry.path, THeldFiles::kDecidingBytes),
                seams_.recognised);
            if (held.tellWaiting) {
                shell_.Log("waiting for " + entry.path + " to be closed by its writer");
                shell_.Notice(TIntakeNotice::WaitingForWriter, entry.path);
            }
            if (held.verdict == THeldVerdict::Drop) {
                newFiles.erase(newFiles.begin() + static_cast<std::ptrdiff_t>(position));
                changed = true;
                continue;
            }
            if (held.verdict == THeldVerdict::PassOver) {
                // The results behind it no longer wait for it.
                entry.passedOver = true;
                changed = true;
                ++position;
                continue;
            }
            // A photo being written holds the ones behind it, whatever runs before it.
            break;
        }
        heldFiles_.Forget(entry.path);
        Submit(entry);
        ++unlisted;
        changed = true;
        ++position;
    }
    return changed;
}

void TIntakeQueue::Submit(TEntry& entry) {
    entry.state = TState::Converting;
    ++converting_;
    seams_.runOnWorker(entry.path,
                       [converter = seams_.converter, mailbox = std::weak_ptr<TMailbox>(mailbox_),
                        id = entry.id, path = entry.path] {
                           TConversionOutcome outcome;
                           try {
                               outcome = converter(path);
                           } catch (const std::exception& error) {
                               outcome = {TConversionOutcome::TKind::Dropped, {}, error.what()};
                           } catch (...) {
                               outcome = {TConversionOutcome::TKind::Dropped, {}, "Unknown error"};
                           }
                           if (const auto alive = mailbox.lock()) {
                               alive->Deliver(id, std::move(outcome), mailbox);
                           } else {
                               RemoveOutput(outcome);
                           }
                       });
}

void TIntakeQueue::TakeResults() {
    for (auto& [id, outcome] : mailbox_->Take()) {
        --converting_;
        if (outcome.workingFolderRemade) {
            shell_.WorkingFolderRemade();
        }
        TEntry* const entry = FindEntry(id);
        if (entry == nullptr || entry->state != TState::Converting) {
            // Its watch period ended, or its file went away, while it converted.
            RemoveOutput(outcome);
            continue;
        }
        entry->state = TState::Finished;
        entry->outcome = std::move(outcome);
    }
    Advance();
}

TIntakeQueue::TEntry* TIntakeQueue::FindEntry(std::uint64_t id) {
    const auto found = std::lower_bound(newFiles.begin(), newFiles.end(), id,
                                        [](const TEntry& entry, std::uint64_t wanted) {
                                            return entry.id < wanted;
                                        });
    return found != newFiles.end() && found->id == id ? &*found : nullptr;
}

bool TIntakeQueue::Apply() {
    using TKind = TConversionOutcome::TKind;
    bool applied = false;
    for (std::size_t position = 0; position < newFiles.size();) {
        TEntry& entry = newFiles[position];
        if (entry.state == TState::Queued && entry.passedOver) {
            ++position;
            continue;
        }
        if (entry.state != TState::Finished) {
            break;
        }
        const TConversionOutcome& outcome = entry.outcome;
        switch (outcome.kind) {
            case TKind::Converted:
                shortageTold_ = false;
                shell_.Listed(outcome.output);
                shell_.Notice(TIntakeNotice::PhotoConverted, {});
                break;
            case TKind::NotImage:
                break;
            case TKind::Dropped:
                // One bad file must not stop the photos behind it: dropped, and said why.
                shell_.Log("dropped " + entry.path + ": " + outcome.reason);
                shell_.Notice(TIntakeNotice::Reason,
                              outcome.notice.empty() ? outcome.reason : outcome.notice);
                break;
            case TKind::Busy:
            case TKind::Shortage:
            case TKind::Vanished:
            case TKind::NoFolder:
                if (outcome.kind == TKind::NoFolder && !outcome.reason.empty()) {
                    // Kept at its place until the working folder can be used again.
                    shell_.Log("cannot convert " + entry.path + " for now: " + outcome.reason);
                    shell_.Notice(TIntakeNotice::Reason,
                                  outcome.notice.empty() ? outcome.reason : outcome.notice);
                }
                if (outcome.kind == TKind::Shortage && !shortageTold_) {
                    // Kept at its place and tried on every pass until it works; said once.
                    shortageTold_ = true;
                    shell_.Log("cannot convert " + entry.path + " for now: " + outcome.reason);
                    shell_.Notice(TIntakeNotice::Reason, outcome.reason);
                }
                if (outcome.kind == TKind::Vanished) {
                    // Its folder may have been renamed a moment ago, and the announcement that
                    // brings the photo back not read yet: it keeps its place for a while.
                    unconfirmed_.try_emplace(entry.path, TUnconfirmedEntry{seams_.now(), true});
                }
                entry.state = TState::Queued;
                entry.outcome = {};
                stalled_ = true;
                return applied;
        }
        newFiles.erase(newFiles.begin() + static_cast<std::ptrdiff_t>(position));
        applied = true;
    }
    return applied;
}

bool TIntakeQueue::PassUnderway() const {
    return std::any_of(newFiles.begin(), newFiles.end(), [](const TEntry& entry) {
        return entry.state == TState::Converting;
    });
}

void TIntakeQueue::Close() {
    closed_ = true;
    for (const auto& result : mailbox_->Close()) {
        RemoveOutput(result.second);
    }
    Forget();
}

std::vector<std::string> TIntakeQueue::QueuedPaths() const {
    std::vector<std::string> paths;
    paths.reserve(newFiles.size());
    for (const TEntry& entry : newFiles) {
        paths.push_back(entry.path);
    }
    return paths;
}

}  // namespace vistrel::app
