// The intake: the watcher's announcements fill newFiles; passes convert them, started as soon as
// the head of the queue may be ready and, for what cannot be seen, by the timer.
#include <QCoreApplication>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "UnitMain.h"
#include "UserMessages.h"
#include "UserTexts.h"
#include "app/core/FileLock.h"
#include "app/core/PathChecks.h"
#include "app/core/WorkingFolder.h"
#include "imaging/ImageDetector.h"
#include "imaging/ProcessImage.h"
#include "imaging/ResourceError.h"

namespace vistrel::app {
namespace {

// The folder as the watcher holds it (trimmed): WATCH_DIR keeps the blanks a client sent, and
// paths under it would name nothing.
std::string PathUnder(const watch::TDirectoryWatch& watcher, const std::string& fileName) {
    std::string folder = watcher.Directory();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder + fileName;
}

// Nobody else holds it open: it came whole, moved or renamed into place, and no close will follow.
// The lease alone answers this; its fallback needs a pass's interval, and it is left to the timer.
bool HeldByNobody(const std::string& path) {
    const std::optional<TOpenProbe> probe = ProbeOpenByOthers(path);
    return probe && probe->answer == TOpenByOthers::No;
}

bool StartsLikeAnImage(std::span<const std::uint8_t> leading) {
    imaging::GraphicKind kind{};
    return imaging::DetectGraphicClass(leading.data(), static_cast<std::int64_t>(leading.size()),
                                       kind);
}

// The conversion failed for want of something that may come back (descriptors, memory, disk
// space): the photo is fine and is tried again later.
bool IsResourceShortage() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const imaging::ResourceError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void TfrmMain::WatcherNotify(watch::TDirectoryWatch& sender, watch::TWatchAction action,
                             const std::string& fileName) {
    const std::string path = PathUnder(sender, fileName);
    const std::string renamedFrom = std::move(renamedFrom_);
    renamedFrom_.clear();
    if (action == watch::waRemoved || action == watch::waRenamedOld) {
        ForgetDeparted(path);
        if (action == watch::waRenamedOld) {
            renamedFrom_ = path;
        }
        return;
    }
    if (action != watch::waAdded && action != watch::waRenamedNew) {
        return;
    }
    if (action == watch::waRenamedNew && !renamedFrom.empty()) {
        // Not asked whether path is a folder: in a storm of renames it may be gone already, while
        // its later names are still to come.
        FollowRenamedFolder(renamedFrom, path);
    }
    // Case-sensitive over the whole path, folders included. Queued also outside a watch period:
    // announcements made just before a stop arrive after it.
    if (path.find(".tmp") != std::string::npos || IsInWorkingFolder(path)) {
        return;
    }
    if (IsRegularFile(path)) {
        newFiles->push_back(path);
        PhotoFound(path, false);
    } else if (action == watch::waAdded && NothingAt(path)) {
        // Its folder may have been renamed since (the camera renames exam to exam-done at once):
        // kept at its place without a word, so that the rename's announcement can bring it back.
        // Not for the new name of a rename: a storm of folder renames would fill the queue.
        newFiles->push_back(path);
        unconfirmed_.try_emplace(path, TUnconfirmedEntry{std::chrono::steady_clock::now()});
    }
}

// A queued entry is known to be a photo: said once, and converted at once when it came whole.
void TfrmMain::PhotoFound(const std::string& path, bool told) {
    if (!told) {
        ShowNotice(texts::kNoticeTitle, texts::kPhotoFound);
    }
    if (watchPeriod_ && HeldByNobody(path)) {
        RequestPass();
    }
}

void TfrmMain::ForgetDeparted(const std::string& path) {
    // The earliest entry: a later one of the same path was announced after this departure.
    const auto queued = std::find(newFiles->begin(), newFiles->end(), path);
    if (queued == newFiles->end()) {
        return;
    }
    const bool wasHead = queued == newFiles->begin();
    newFiles->erase(queued);
    if (std::find(newFiles->begin(), newFiles->end(), path) == newFiles->end()) {
        unconfirmed_.erase(path);
        heldFiles_.Forget(path);
    }
    // The photos behind it may have waited for it.
    if (wasHead && !newFiles->empty()) {
        RequestPass();
    }
}

// Its writer is done with a queued file: the pass need not wait for the timer. Closes of files
// that are not queued (the camera's logs, our own outputs) start nothing.
void TfrmMain::WatcherClosed(watch::TDirectoryWatch& sender, const std::string& fileName) {
    if (!watchPeriod_) {
        return;
    }
    const std::string path = PathUnder(sender, fileName);
    if (std::find(newFiles->begin(), newFiles->end(), path) != newFiles->end()) {
        RequestPass();
    }
}

void TfrmMain::RequestPass() {
    if (watchPeriod_) {
        passTrigger_.Request();
    }
}

void TfrmMain::PostPass() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            RunGuarded([this] {
                if (passTrigger_.Fire() && watchPeriod_) {
                    RunPass();
                }
            });
        },
        Qt::QueuedConnection);
}

void TfrmMain::RunPass() {
    {
        const TPassTrigger::TRunning running(passTrigger_);
        tmrProcessTimer();
    }
    // A sign during the pass may concern a file it passed over: one more pass looks again.
    if (passTrigger_.TakeWanted()) {
        RequestPass();
    }
}

// The camera may rename a folder (exam to exam-done) before the pass reaches the photos in it:
// their queued paths follow, or the photos would be lost.
void TfrmMain::FollowRenamedFolder(const std::string& from, const std::string& to) {
    const std::string oldPrefix = from + "/";
    const std::string newPrefix = to + "/";
    for (std::string& queued : *newFiles) {
        if (queued.starts_with(oldPrefix)) {
            queued.replace(0, oldPrefix.size(), newPrefix);
        }
    }
    std::vector<std::pair<std::string, TUnconfirmedEntry>> moved;
    for (auto entry = unconfirmed_.lower_bound(oldPrefix);
         entry != unconfirmed_.end() && entry->first.starts_with(oldPrefix);) {
        moved.emplace_back(newPrefix + entry->first.substr(oldPrefix.size()), entry->second);
        entry = unconfirmed_.erase(entry);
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
TfrmMain::TUnconfirmed TfrmMain::CheckUnconfirmed(const std::string& path) {
    const auto entry = unconfirmed_.find(path);
    if (entry == unconfirmed_.end()) {
        return TUnconfirmed::Photo;
    }
    if (IsRegularFile(path)) {
        if (!entry->second.told) {
            ShowNotice(texts::kNoticeTitle, texts::kPhotoFound);
        }
        unconfirmed_.erase(entry);
        return TUnconfirmed::Photo;
    }
    if (std::chrono::steady_clock::now() - entry->second.since < kUnconfirmedWait) {
        return TUnconfirmed::Wait;
    }
    // Nothing came of it: a file made and removed again, or moved out of the tree.
    unconfirmed_.erase(entry);
    return TUnconfirmed::Gone;
}

// The watched tree may hold the working folder (a start on "/" or on the folder beside the
// executable): our own outputs, and their hidden temporary files, must not come back as photos.
bool TfrmMain::IsInWorkingFolder(const std::string& path) const {
    // By name too: the folder may be made anew, under another identity, while running.
    return (tempFolderId_ && ContainingFolderIdOf(path) == tempFolderId_) ||
           path.starts_with(TEMP_DIR);
}

void TfrmMain::WatcherError(watch::TDirectoryWatch& sender, std::int32_t errorCode,
                            const std::string&) {
    // Other errors are not shown: a read that fails is retried by the watcher itself. A watched
    // folder that went away ends the watch, and "/image" would go on answering as if all were well.
    // Asked of the folder itself too: an error of an earlier watch may arrive after a restart on
    // another folder.
    if (errorCode != watch::TDirectoryWatch::kFolderGoneCode || !NothingAt(sender.Directory())) {
        return;
    }
    WriteErrorLine("the watched folder " + sender.Directory() + " is gone; nothing is watched");
    ShowNotice(texts::kNoticeTitle,
               texts::kFolderGone + QString::fromStdString(sender.Directory()));
}

bool TfrmMain::IsFileLocked(const std::string& path) {
    return fileLock_.IsFileLocked(path);
}

void TfrmMain::ForgetQueue() {
    newFiles->clear();
    heldFiles_.Clear();
    unconfirmed_.clear();
    renamedFrom_.clear();
}

void TfrmMain::tmrProcessTimer() {
    tmrProcess->stop();
    // Held files that this pass let others overtake; they keep their places at the front.
    std::set<std::string> passedOver;
    // A stop between two files ends the pass too: announcements that reach the queue after it
    // belong to no watch period and are not converted.
    while (watchPeriod_) {
        // Found afresh on every turn: commands and a pass inside this one may have run below.
        std::size_t position = 0;
        while (position < newFiles->size() && passedOver.contains((*newFiles)[position])) {
            ++position;
        }
        if (position == newFiles->size()) {
            break;
        }
        const std::string entry = (*newFiles)[position];
        const TUnconfirmed confirmed = CheckUnconfirmed(entry);
        if (confirmed == TUnconfirmed::Wait) {
            break;
        }
        if (confirmed == TUnconfirmed::Gone) {
            newFiles->erase(newFiles->begin() + static_cast<std::ptrdiff_t>(position));
            continue;
        }
        if (IsFileLocked(entry)) {
            const THeldJudgement held = heldFiles_.Judge(
                entry, ReadLeadingBytes(entry, THeldFiles::kDecidingBytes), StartsLikeAnImage);
            if (held.tellWaiting) {
                WriteErrorLine("waiting for " + entry + " to be closed by its writer");
                ShowNotice(texts::kNoticeTitle,
                           texts::kWaitingForWriter + QString::fromStdString(entry));
            }
            if (held.verdict == THeldVerdict::Drop) {
                newFiles->erase(newFiles->begin() + static_cast<std::ptrdiff_t>(position));
                continue;
            }
            if (held.verdict == THeldVerdict::PassOver) {
                passedOver.insert(entry);
                continue;
            }
            break;
        }
        heldFiles_.Forget(entry);
        const TConversion conversion = ConvertEntry(entry);
        if (conversion == TConversion::TryLater) {
            break;
        }
        if (conversion == TConversion::Vanished) {
            // Its folder may have been renamed a moment ago, and the announcement that brings the
            // photo back not read yet: it keeps its place for a while.
            unconfirmed_.try_emplace(entry,
                                     TUnconfirmedEntry{std::chrono::steady_clock::now(), true});
            break;
        }
        newFiles->erase(newFiles->begin() + static_cast<std::ptrdiff_t>(position));
        // Announcements, timer events and command work run here, between two files, never
        // during one. A quit requested here ends the event loop only after this pass returns.
        QCoreApplication::processEvents();
    }
    // A stop between two files ended the watch period: the timer stays off.
    if (watchPeriod_) {
        tmrProcess->start();
    }
}

TfrmMain::TConversion TfrmMain::ConvertEntry(const std::string& path) {
    // With allowed folders, the file as opened must lie in them, wherever its name led.
    imaging::PlaceCheck place;
    if (allowedFolders_.Limited()) {
        place = [&folders = allowedFolders_](const std::string& realPath) {
            return folders.Holds(realPath);
        };
    }
    // A second attempt only after the working folder had gone and was made again.
    for (int attempt = 0;; ++attempt) {
        try {
            std::string output;
            if (imaging::ProcessImage(path, TEMP_DIR, output, imaging::systemNow, place)) {
                processedFiles->push_back(output);
                shortageTold_ = false;
                ShowNotice(texts::kNoticeTitle, texts::kPhotoConverted);
            }
            return TConversion::Done;
        } catch (const imaging::FileBusyError&) {
            // A writer opened it after the lock test: still being written, try on the next pass.
            return TConversion::TryLater;
        } catch (const imaging::OutsidePlaceError& outside) {
            WriteErrorLine(std::string("dropped ") + outside.what());
            ShowNotice(texts::kNoticeTitle, texts::kPhotoOutside + QString::fromStdString(path));
            return TConversion::Done;
        } catch (...) {
            if (attempt != 0 || !NothingAt(TEMP_DIR)) {
                return ConversionFailed(path);
            }
        }
        try {
            RestoreWorkingFolder();
        } catch (...) {
            // Made again by someone else, unsafely, or not at all: the photo goes, with why.
            return ConversionFailed(path);
        }
    }
}

// Called inside a catch block: the failure of converting path, told and judged.
TfrmMain::TConversion TfrmMain::ConversionFailed(const std::string& path) {
    const QString reason = CurrentExceptionMessage();
    if (IsResourceShortage()) {
        // Kept at its place and tried on every pass until it works; said once.
        if (!shortageTold_) {
            shortageTold_ = true;
            WriteErrorLine("cannot convert " + path + " for now: " + reason.toStdString());
            ShowNotice(texts::kNoticeTitle, reason);
        }
        return TConversion::TryLater;
    }
    if (NothingAt(path)) {
        return TConversion::Vanished;
    }
    // One bad file must not stop the photos behind it: drop it and say why.
    WriteErrorLine("dropped " + path + ": " + reason.toStdString());
    ShowNotice(texts::kNoticeTitle, reason);
    return TConversion::Done;
}

void TfrmMain::RestoreWorkingFolder() {
    if (RestoreTempDir(TEMP_DIR)) {
        WriteErrorLine("the working folder " + TEMP_DIR + " was removed; made it again");
        WriteMarkers();
    }
}

}  // namespace vistrel::app
