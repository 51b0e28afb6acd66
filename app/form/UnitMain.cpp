#include "UnitMain.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "app/core/PathText.h"
#include "app/core/WorkingFolder.h"
#include "app/form/ShellCommon.h"
#include "app/form/UserTexts.h"
#include "imaging/MarkerImage.h"
#include "platform/http/Listeners.h"

namespace vistrel::app {
namespace {

// Test seam, set only by tests: VISTREL_TEST_PROCESS_INTERVAL_MS puts the timer's passes that far
// apart, so that end-to-end tests can tell what else starts a pass. Not meant for users.
std::chrono::milliseconds ProcessInterval() {
    const char* text = std::getenv("VISTREL_TEST_PROCESS_INTERVAL_MS");
    if (text == nullptr) {
        return TfrmMain::kProcessInterval;
    }
    const char* end = text + std::strlen(text);
    int value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end && value > 0 ? std::chrono::milliseconds(value)
                                                            : TfrmMain::kProcessInterval;
}

// Names of entries the start left in the working folder, quoted; a few say enough.
constexpr std::size_t kNamesShown = 5;

std::string NamesText(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
        text.append(i == 0 ? "\"" : ", \"").append(names[i]).append("\"");
    }
    if (names.size() > kNamesShown) {
        text.append(", ...");
    }
    return text;
}

// The system's reason for a failed bind, in the words an administrator looks for.
std::string CannotListenReason() {
    try {
        throw;
    } catch (const std::system_error& failure) {
        const std::error_code code = failure.code();
        if (http::meansPortTaken(code) || code == std::errc::address_in_use) {
            return "the port is taken (another copy of Vistrel, or another service, uses it)";
        }
        if (code.value() == EADDRNOTAVAIL || code == std::errc::address_not_available) {
            return "the address is not one of this machine's";
        }
        if (code.value() == EACCES || code == std::errc::permission_denied) {
            return "this user may not use that port";
        }
        return failure.what();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

TfrmMain::TfrmMain(TFormShell& shell, TWatchFactory watchFactory, TFormSettings settings)
    : shell_(shell),
      watchFactory_(std::move(watchFactory)),
      processInterval_(ProcessInterval()),
      settings_(std::move(settings)),
      allowedFolders_(settings_.allowedFolders, settings_.server.allowedHosts.has_value()) {
    using TKind = TFormShell::TTimerKind;
    tmrProcess = shell_.CreateTimer("tmrProcess", TKind::Periodic, [this] {
        tmrProcessTimer();
    });
    tmrRequestOrder = shell_.CreateTimer("tmrRequestOrder", TKind::SingleShot, [this] {
        requestOrder_.Expire();
        ScheduleOrderExpiry();
    });
    tmrPassEnd = shell_.CreateTimer("tmrPassEnd", TKind::SingleShot, [this] {
        shell_.Quit();
    });
}

TfrmMain::~TfrmMain() {
    // Commands still waiting are answered before the server stops and closes the connections.
    commandGate_.Refuse();
    idHttpServer.reset();
    watcher.reset();
    EndIntake();
}

void TfrmMain::FormCreate() {
    try {
        ActivateServer();
    } catch (...) {
        // The box says what the person at the camera can do; the reason goes to the journal.
        Log("cannot listen on " + settings_.server.address + " port " +
            std::to_string(settings_.server.port) + ": " + CannotListenReason());
        exitStatus_ = kCannotListenExitStatus;
        shell_.ShowErrorBox(texts::kErrorCaption, texts::kCannotStart);
        return;
    }
    try {
        TEMP_DIR = WithTrailingSeparator(JoinPath(
            settings_.dataFolder.empty() ? ExecutableFolder() : settings_.dataFolder, "temp"));
        SUCCESS_IMAGE = JoinPath(TEMP_DIR, kSuccessImageName);
        VERSION_IMAGE = JoinPath(TEMP_DIR, kVersionImageName);
        CreateWorkingFolder();
    } catch (const TUnsafeFolderError& unsafe) {
        // Not a folder the user can fix by making it writable: the box and the log say why. A
        // program started from the desktop (and every one on Windows) has no other place to say so.
        commandGate_.Refuse();
        Log(std::string("refusing to start: ") + unsafe.what());
        shell_.ShowErrorBox(texts::kErrorCaption,
                            std::string(texts::kUnsafeWorkingFolder) + unsafe.what());
        return;
    } catch (...) {
        // The server keeps listening until the end; what arrives meanwhile is refused.
        commandGate_.Refuse();
        shell_.ShowErrorBox(texts::kErrorCaption, texts::kCannotCreateTempFiles);
        return;
    }
    started_ = true;
    exitStatus_ = 0;
    RunGuarded([this] {
        CreateIntake();
        shell_.ShowTrayIcon();
        ShowNotice(texts::kNoticeTitle, texts::kStarted);
    });
    if (watcher && intake_ && processedFiles) {
        // Commands begin once the event loop runs, after FormCreate has returned.
        PostToUi([this] {
            commandGate_.Open();
        });
    } else {
        commandGate_.Refuse();
    }
}

void TfrmMain::ActivateServer() {
    idHttpServer = std::make_unique<http::Server>(
        settings_.server, [this](http::Request request, http::Completion completion) {
            idHttpServerCommandGet(request, std::move(completion));
        });
}

void TfrmMain::CreateWorkingFolder() {
    workingFolder_ = std::make_shared<TWorkingFolder>(TEMP_DIR);
    const std::vector<std::string> kept = workingFolder_->Prepare([this] {
        shell_.PauseBeforeRetry();
    });
    if (!kept.empty()) {
        Log("left " + std::to_string(kept.size()) + " entries in " + TEMP_DIR +
            " that Vistrel did not make: " + NamesText(kept));
    }
    WriteMarkers(*workingFolder_->Use().folder);
}

void TfrmMain::WriteMarkers(const os::HeldFolder& folder) {
    if (intake_) {
        intake_->SetWorkingFolder(FolderIdOf(folder), TEMP_DIR);
    }
    imaging::CreateMarkerImage(1, 1, folder, kSuccessImageName);
    imaging::CreateMarkerImage(3, 1, folder, kVersionImageName);
}

void TfrmMain::TellWorkingFolderRefused(const std::string& why, bool unsafe) {
    Log("cannot use the working folder " + TEMP_DIR + ": " + why +
        "; photos wait until it can be made again");
    if (unsafe) {
        ShowNotice(texts::kNoticeTitle, texts::kWorkingFolderTaken + TEMP_DIR);
    }
}

void TfrmMain::EndProgram() {
    // The toolkit may close the shown windows when asked to quit; that close must not come back.
    if (ending_) {
        return;
    }
    ending_ = true;
    commandGate_.Refuse();
    // A pass under way runs to its end first (PassEnded), for a while at most.
    if (intake_ && intake_->PassUnderway()) {
        tmrPassEnd->Start(kPassEndWait);
        return;
    }
    shell_.Quit();
}

void TfrmMain::EndSession() {
    // Also after an Exit whose pass is still running: the session does not wait for it.
    ending_ = true;
    sessionEnding_ = true;
    commandGate_.Refuse();
    tmrProcess->Stop();
    tmrPassEnd->Stop();
    shell_.Quit();
}

void TfrmMain::mnExitClick() {
    if (shell_.AskOkCancel(texts::kNoticeTitle, texts::kConfirmExit)) {
        EndProgram();
    }
}

void TfrmMain::ShowNotice(const std::string& title, const std::string& text) {
    shell_.ShowNotice(title, text);
}

void TfrmMain::RunGuarded(const std::function<void()>& work) noexcept {
    app::RunGuarded(work, [this](const TShownText& box) {
        shell_.ShowErrorBox(box.caption, box.text);
    });
}

void TfrmMain::PostToUi(std::function<void()> task) {
    shell_.Post(std::move(task));
}

}  // namespace vistrel::app
