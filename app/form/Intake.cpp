// The intake's shell: connects the queue (app/core/IntakeQueue) to the watcher, the timer, the
// notices and processedFiles, and gives it the conversion the workers run.
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/core/PathChecks.h"
#include "app/core/PathText.h"
#include "app/core/WorkingFolder.h"
#include "app/form/ErrorReport.h"
#include "app/form/UnitMain.h"
#include "app/form/UserTexts.h"
#include "imaging/ImageDetector.h"
#include "imaging/ProcessImage.h"
#include "imaging/ResourceError.h"

namespace vistrel::app {
namespace {

// The folder as the watcher holds it (trimmed): WATCH_DIR keeps the blanks a client sent, and
// paths under it would name nothing.
std::string PathUnder(const TFormWatch& watcher, const std::string& fileName) {
    return JoinPath(watcher.Directory(), fileName);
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

// Called inside a catch block: how the conversion of path failed.
TConversionOutcome ConversionFailed(const std::string& path) {
    using TKind = TConversionOutcome::TKind;
    const std::string reason = CurrentExceptionText();
    if (IsResourceShortage()) {
        return {TKind::Shortage, {}, reason};
    }
    if (NothingAt(path)) {
        return {TKind::Vanished, {}, reason};
    }
    return {TKind::Dropped, {}, reason};
}

// Runs on a conversion worker: touches nothing but the file, the working folder and its result.
// place, when set, refuses a file whose opened real path lies outside the allowed folders.
TConversionOutcome ConvertPhoto(const std::string& path, TWorkingFolder& workingFolder,
                                const imaging::PlaceCheck& place) {
    using TKind = TConversionOutcome::TKind;
    bool remade = false;
    // A second attempt only when the working folder went away (a cache cleaner) or was swapped
    // under the first: made again here, or meanwhile by a command on the UI thread.
    for (bool retried = false;; retried = true) {
        const TWorkingFolder::TUse use = workingFolder.Use();
        remade = remade || use.remade;
        if (!use.folder->held()) {
            // Nothing is written through another user's folder: the photo waits in the queue.
            TConversionOutcome waiting{TKind::NoFolder, {}, use.refusal};
            if (use.unsafe) {
                waiting.notice = texts::kWorkingFolderTaken + workingFolder.Path();
            }
            waiting.workingFolderRemade = remade;
            return waiting;
        }
        TConversionOutcome outcome;
        try {
            std::string output;
            if (imaging::ProcessImage(path, *use.folder, output, imaging::systemNow, place)) {
                outcome = {TKind::Converted, output, {}, {}, use.folder};
            } else {
                outcome = {TKind::NotImage, {}, {}};
            }
        } catch (const imaging::FileBusyError&) {
            // A writer opened it after the lock test: still being written, try on the next pass.
            outcome = {TKind::Busy, {}, {}};
        } catch (const imaging::OutsidePlaceError& outside) {
            std::string reason = outside.what();
            if (reason.starts_with(path + " ")) {
                reason.erase(0, path.size() + 1);  // the log line names the file already
            }
            outcome = {TKind::Dropped, {}, reason, texts::kPhotoOutside + path};
        } catch (...) {
            outcome = ConversionFailed(path);
            if (!retried && !use.folder->atItsPath()) {
                continue;
            }
        }
        outcome.workingFolderRemade = remade;
        return outcome;
    }
}

void TfrmMain::CreateIntake() {
    processedFiles = std::make_unique<std::vector<std::string>>();
    workers_ = std::make_unique<TConversionWorkers>();
    TIntakeSeams seams;
    seams.recognised = StartsLikeAnImage;
    seams.runOnWorker = [workers = workers_.get()](const std::string&, std::function<void()> task) {
        workers->Run(std::move(task));
    };
    seams.workers = workers_->Count();
    // With allowed folders, the file as opened must lie in them, wherever its name led. The check
    // owns its copy of the folders: a worker let go at the end may outlive the form.
    imaging::PlaceCheck place;
    if (allowedFolders_.Limited()) {
        place = [folders = std::make_shared<const TAllowedFolders>(allowedFolders_)](
                    const std::string& realPath) {
            return folders->Holds(realPath);
        };
    }
    // The workers share the working folder; one let go at the end keeps it alive.
    seams.converter = [workingFolder = workingFolder_, place](const std::string& path) {
        return ConvertPhoto(path, *workingFolder, place);
    };
    intake_ = std::make_unique<TIntakeQueue>(static_cast<TIntakeShell&>(*this), std::move(seams));
    intake_->SetWorkingFolder(FolderIdOf(*workingFolder_->Use().folder), TEMP_DIR);
    watcher = watchFactory_([this](std::function<void()> task) {
        PostToUi(std::move(task));
    });
    watcher->SetWatchSubTree(true);
    // With allowed folders no walk goes through a link: it could lead out of them.
    watcher->SetStayInside(allowedFolders_.Limited());
    watcher->SetOnNotify(
        [this](TFormWatch& sender, TFileEvent action, const std::string& fileName) {
            WatcherNotify(sender, action, fileName);
        });
    watcher->SetOnError(
        [this](TFormWatch& sender, std::int32_t errorCode, const std::string& errorMessage) {
            WatcherError(sender, errorCode, errorMessage);
        });
    watcher->SetOnClosed([this](TFormWatch& sender, const std::string& fileName) {
        WatcherClosed(sender, fileName);
    });
}

void TfrmMain::EndIntake() {
    if (!intake_) {
        return;
    }
    // Results that come in from here on are discarded with their files; the workers get a while
    // to finish what they convert, so that no temporary file is left behind.
    intake_->Close();
    if (!workers_->Stop(sessionEnding_ ? kSessionStopWait : TConversionWorkers::kStopWait)) {
        Log("a conversion did not end in time; leaving it behind");
    }
}

void TfrmMain::WatcherNotify(TFormWatch& sender, TFileEvent action, const std::string& fileName) {
    intake_->Announced(action, PathUnder(sender, fileName));
}

void TfrmMain::WatcherClosed(TFormWatch& sender, const std::string& fileName) {
    intake_->Closed(PathUnder(sender, fileName));
}

void TfrmMain::WatcherError(TFormWatch& sender, std::int32_t errorCode, const std::string&) {
    // Other errors are not shown: a read that fails is retried by the watcher itself. A watched
    // folder that went away ends the watch, and "/image" would go on answering as if all were well.
    // Asked of the folder itself too: an error of an earlier watch may arrive after a restart on
    // another folder.
    if (errorCode != TFormWatch::kFolderGoneCode || !NothingAt(sender.Directory())) {
        return;
    }
    Log("the watched folder " + sender.Directory() + " is gone; nothing is watched");
    ShowNotice(texts::kNoticeTitle, texts::kFolderGone + sender.Directory());
}

void TfrmMain::tmrProcessTimer() {
    intake_->TimerFired();
}

void TfrmMain::StartTimer() {
    if (!tmrProcess->Active()) {
        tmrProcess->Start(processInterval_);
    }
}

void TfrmMain::StopTimer() {
    tmrProcess->Stop();
}

void TfrmMain::Notice(TIntakeNotice notice, const std::string& detail) {
    switch (notice) {
        case TIntakeNotice::PhotoFound:
            ShowNotice(texts::kNoticeTitle, texts::kPhotoFound);
            break;
        case TIntakeNotice::PhotoConverted:
            ShowNotice(texts::kNoticeTitle, texts::kPhotoConverted);
            break;
        case TIntakeNotice::WaitingForWriter:
            ShowNotice(texts::kNoticeTitle, texts::kWaitingForWriter + detail);
            break;
        case TIntakeNotice::Reason:
            ShowNotice(texts::kNoticeTitle, detail);
            break;
    }
}

void TfrmMain::Log(const std::string& line) {
    shell_.WriteErrorLine(line);
}

void TfrmMain::Listed(const std::string& output) {
    processedFiles->push_back(output);
}

void TfrmMain::WorkingFolderRemade() {
    const TWorkingFolder::TUse use = workingFolder_->Use();
    if (!use.refusal.empty()) {
        TellWorkingFolderRefused(use.refusal, use.unsafe);
    }
    if (use.folder->held()) {
        RewriteMarkers(*use.folder);
    }
}

void TfrmMain::RewriteMarkers(const os::HeldFolder& folder) {
    Log("the working folder " + TEMP_DIR + " was removed or replaced; made it again");
    try {
        WriteMarkers(folder);
    } catch (const std::exception& failure) {
        Log(std::string("cannot write the markers again: ") + failure.what());
    }
}

void TfrmMain::PassEnded() {
    // Quit was asked for while conversions ran: the pass has run to its end.
    if (ending_) {
        shell_.Quit();
    }
}

}  // namespace vistrel::app
