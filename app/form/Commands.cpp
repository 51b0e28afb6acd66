#include <algorithm>
#include <chrono>

#include "app/commands/IndexConversion.h"
#include "app/commands/Params.h"
#include "app/core/PathChecks.h"
#include "app/core/PathText.h"
#include "app/form/ErrorReport.h"
#include "app/form/UnitMain.h"
#include "app/form/UserTexts.h"

namespace vistrel::app {
namespace {

// The answer to requests that the program will not run: after a failed start, at the end.
constexpr char kNotRunning[] = "Vistrel is not accepting commands";

}  // namespace

void TfrmMain::idHttpServerCommandGet(const http::Request& request, http::Completion completion) {
    // Network thread: nothing of the program's is touched here.
    PostToUi([this, uri = request.uri, query = request.query, completion] {
        commandGate_.Submit({
            [this, uri, query, completion] {
                RunRequest(uri, query, completion);
            },
            [completion] {
                completion(http::Answer::error(kNotRunning));
            },
        });
    });
}

void TfrmMain::RunRequest(const std::string& uri, const std::string& query,
                          const http::Completion& completion) {
    TCommandAnswer result;
    try {
        result = RunCommand(uri, query);
    } catch (...) {
        // The handler's boundary: whatever escapes a command is answered 500 with its message.
        result = {http::Answer::error(CurrentExceptionText()), {}};
    }
    // Only answers with something to follow them take a place in line: the others need no word
    // back from the network thread once sent.
    if (result.afterSent) {
        const TRequestOrder::TTicket ticket = requestOrder_.Enter();
        ScheduleOrderExpiry();
        result.answer.afterSend = [this, ticket,
                                   afterSent = std::move(result.afterSent)](bool sent) {
            // Network thread; the server stops before the form goes, so this is still alive.
            PostToUi([this, ticket, sent, afterSent] {
                std::function<void()> next;
                if (sent) {
                    next = [this, afterSent] {
                        RunGuarded(afterSent);
                    };
                }
                requestOrder_.Finish(ticket, std::move(next));
                ScheduleOrderExpiry();
            });
        };
    }
    completion(std::move(result.answer));
}

void TfrmMain::ScheduleOrderExpiry() {
    const auto expiry = requestOrder_.NextExpiry();
    if (!expiry) {
        tmrRequestOrder->Stop();
        return;
    }
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*expiry - TRequestOrder::TClock::now());
    tmrRequestOrder->Start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0)));
}

TCommandAnswer TfrmMain::RunCommand(const std::string& uri, const std::string& query) {
    // Every command may answer a marker from the working folder: one removed or swapped while
    // running is made again first. When that fails the answer goes on, as for a marker that is
    // missing, and nothing comes from whatever stands at its path.
    UseWorkingFolder();
    const std::vector<std::string> params = commands::DecodeParams(query);
    if (uri == "/start") {
        return CommandStart(commands::ParamValue(params, "dir"));
    }
    if (uri == "/image") {
        return CommandImage(commands::ParamValue(params, "index"));
    }
    if (uri == "/stop") {
        return CommandStop();
    }
    return {http::Answer::statusOnly(404), {}};
}

void TfrmMain::UseWorkingFolder() {
    const TWorkingFolder::TUse use = workingFolder_->Use();
    commandFolder_ = use.folder;
    if (!use.refusal.empty()) {
        TellWorkingFolderRefused(use.refusal, use.unsafe);
    }
    if (use.remade) {
        RewriteMarkers(*use.folder);
    }
}

TCommandAnswer TfrmMain::CommandStart(const std::string& dir) {
    // With allowed folders the watch holds the folder's real path, taken now: a link on the way
    // that is pointed elsewhere later does not take the watch along.
    std::string watchFolder;
    const std::string trimmed = watcher->TrimControls(dir);
    // Refused by its text alone: not even looking at a share sends the user's credentials.
    if (!allowedFolders_.MayReach(trimmed)) {
        return RefusedStart(dir);
    }
    if (allowedFolders_.Limited()) {
        const auto resolved = allowedFolders_.Resolve(trimmed);
        if (!resolved) {
            return RefusedStart(dir);
        }
        watchFolder = *resolved;
    }
    // A start that fails ends the running watch: said, under the name its start notice gave.
    const std::string runningFolder = watcher->Running() ? WATCH_DIR : std::string();
    WATCH_DIR = WithTrailingSeparator(dir);
    watchFolder = watchFolder.empty() ? WATCH_DIR : WithTrailingSeparator(std::move(watchFolder));
    // A running watcher restarts here; its failure is answered 500.
    try {
        watcher->SetDirectory(watchFolder);
    } catch (...) {
        TellWatchEnded(runningFolder);
        throw;
    }
    try {
        if (watcher->Running()) {
            watcher->Stop();
        }
        watcher->Start();
    } catch (...) {
        TellWatchEnded(runningFolder);
        // The request keeps the gate while the box is shown; its answer waits for the box.
        shell_.ShowErrorBox(texts::kErrorCaption,
                            texts::kCannotWatchBefore + WATCH_DIR + texts::kCannotWatchAfter);
        return {http::Answer::statusOnly(404), {}};
    }
    // Conversions under way belong to the ended watch period: discarded when they come in.
    intake_->StartPeriod();
    ForgetConverted();
    const std::string notice = texts::kWatchStarted + WATCH_DIR;
    return {http::Answer::fileIn(commandFolder_, kVersionImageName), [this, notice] {
                ShowNotice(texts::kNoticeTitle, notice);
            }};
}

// The person at the camera must not go on believing the folder of the ended watch is still
// watched. The lists and the timer stay as they were.
void TfrmMain::TellWatchEnded(const std::string& folder) {
    if (folder.empty() || watcher->Running()) {
        return;
    }
    Log("the start failed; " + folder + " is no longer watched");
    ShowNotice(texts::kNoticeTitle, texts::kWatchEnded + folder);
}

void TfrmMain::ForgetConverted() {
    // A service that runs for months must not fill the disk.
    // In the folder they were written in; a send in progress keeps its open file.
    for (const std::string& output : *processedFiles) {
        commandFolder_->removeFile(EntryNameIn(*commandFolder_, output));
    }
    processedFiles->clear();
}

TCommandAnswer TfrmMain::CommandImage(const std::string& index) {
    const std::optional<std::int32_t> position = commands::ConvertIndex(index);
    if (position && *position >= 0 &&
        static_cast<std::size_t>(*position) < processedFiles->size()) {
        const std::string& output = (*processedFiles)[static_cast<std::size_t>(*position)];
        return {http::Answer::fileIn(commandFolder_, EntryNameIn(*commandFolder_, output)), [this] {
                    ShowNotice(texts::kNoticeTitle, texts::kPhotoSent);
                }};
    }
    return {http::Answer::fileIn(commandFolder_, kSuccessImageName), {}};
}

TCommandAnswer TfrmMain::CommandStop() {
    intake_->StopPeriod();
    try {
        if (watcher->Running()) {
            watcher->Stop();
        }
    } catch (...) {
        // Stopping is best effort; the watch period ends regardless.
    }
    ForgetConverted();
    return {http::Answer::fileIn(commandFolder_, kSuccessImageName), [this] {
                ShowNotice(texts::kNoticeTitle, texts::kWatchStopped);
            }};
}

}  // namespace vistrel::app
