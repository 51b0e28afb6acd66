#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/AllowedFolders.h"
#include "app/core/CommandGate.h"
#include "app/core/ConversionWorkers.h"
#include "app/core/IntakeQueue.h"
#include "app/core/PathChecks.h"
#include "app/core/RequestOrder.h"
#include "app/core/WorkingFolder.h"
#include "app/form/FormSettings.h"
#include "app/form/FormShell.h"
#include "app/form/FormWatch.h"
#include "platform/http/Server.h"

namespace vistrel::app {

// What a command answers, decided on the UI thread; the network side writes it.
struct TCommandAnswer {
    http::Answer answer;
    // Runs on the UI thread, in the order of the requests, once the answer has been sent.
    std::function<void()> afterSent;
};

// The program's one form, without its toolkit: owns all program state for the life of the process
// and decides what happens when; the shell shows it and runs its event loop.
// Threads: every member is used on the UI thread only, except idHttpServerCommandGet (network
// thread), which only copies the request and posts it over, and PostToUi, which any thread calls.
class TfrmMain : private TIntakeShell {
  public:
    static constexpr std::chrono::milliseconds kProcessInterval{500};
    // How long an end asked for while conversions run waits for the pass to run to its end: a
    // queue of photos converts well within it, and a program asked to end must end.
    static constexpr std::chrono::milliseconds kPassEndWait{30000};
    // How long the release after the session's end waits for the conversions under way: within
    // the five seconds or so Windows allows before it tells the person that a program holds up
    // the shut-down. A photo converts well within it; one that does not is left half made, and
    // the next start removes it.
    static constexpr std::chrono::milliseconds kSessionStopWait{4000};
    // The port is taken or the address is not this machine's: a restart every few seconds would
    // not help, so the user unit lists this status in RestartPreventExitStatus=.
    static constexpr int kCannotListenExitStatus = 3;

    // shell outlives the form; watchFactory makes the watcher once the intake is made.
    TfrmMain(TFormShell& shell, TWatchFactory watchFactory, TFormSettings settings = {});
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    // Brings the program up in its fixed order; see Started for the outcome.
    void FormCreate();
    // False after a failed start: the caller ends the program with ExitStatus.
    bool Started() const { return started_; }
    // After a failed start: kCannotListenExitStatus when the server could not listen, else 1.
    int ExitStatus() const { return exitStatus_; }
    // The port the server listens on (settings may leave the choice to the system); 0 before.
    std::uint16_t ServerPort() const { return idHttpServer ? idHttpServer->port() : 0; }

    // Ends the event loop once control is back in it; commands not yet run are refused, so that
    // nothing new starts while the program winds down.
    void EndProgram();
    // The session ends (log-off, shut-down): the system allows a few seconds, too few for a pass
    // to run to its end. Ends the event loop at once; the conversions under way finish as the form
    // is released (for kSessionStopWait at most), and photos still queued are left for the next
    // start.
    void EndSession();
    // The tray menu's exit: asks first.
    void mnExitClick();

  private:
    void ActivateServer();
    void CreateWorkingFolder();
    // Writes both markers into the working folder held and tells the intake its identity.
    void WriteMarkers(const os::HeldFolder& folder);
    // Before a command: the working folder its answers come from, made again (with its markers)
    // when its path no longer names the folder held; one that holds nothing while none can be
    // used, which is said once (Commands.cpp).
    void UseWorkingFolder();
    // The working folder was made again: said on standard error, and its markers written.
    void RewriteMarkers(const os::HeldFolder& folder);
    // Says on standard error, and with a notice when another user's folder stands in its place,
    // why the working folder cannot be used.
    void TellWorkingFolderRefused(const std::string& why, bool unsafe);
    void CreateIntake();
    void ShowNotice(const std::string& title, const std::string& text);
    // Runs work; an exception escaping it shows the standard error box.
    void RunGuarded(const std::function<void()>& work) noexcept;

    // Network thread: hands the request over to the UI thread through the command gate.
    void idHttpServerCommandGet(const http::Request& request, http::Completion completion);
    // UI thread, through the gate: the command's work and its answer.
    void RunRequest(const std::string& uri, const std::string& query,
                    const http::Completion& completion);
    TCommandAnswer RunCommand(const std::string& uri, const std::string& query);
    TCommandAnswer CommandStart(const std::string& dir);
    // A failed start ended the watch of folder (empty: none ran): a notice says so.
    void TellWatchEnded(const std::string& folder);
    // The answer to a start on a folder that is not allowed (AllowedStart.cpp).
    TCommandAnswer RefusedStart(const std::string& folder);
    TCommandAnswer CommandImage(const std::string& index);
    // The answer with a marker of the working folder, made again first if it went away.
    http::Answer MarkerAnswer(const std::string& marker);
    TCommandAnswer CommandStop();

    void WatcherNotify(TFormWatch& sender, TFileEvent action, const std::string& fileName);
    void WatcherError(TFormWatch& sender, std::int32_t errorCode, const std::string& errorMessage);
    void WatcherClosed(TFormWatch& sender, const std::string& fileName);
    // One processing pass over the queue (Intake.cpp).
    void tmrProcessTimer();
    // Stops the intake at the end: conversions under way finish, their results are discarded.
    void EndIntake();
    // Empties processedFiles and removes the files it listed (Commands.cpp).
    void ForgetConverted();

    // The intake's shell (Intake.cpp).
    void StartTimer() override;
    void StopTimer() override;
    void Notice(TIntakeNotice notice, const std::string& detail) override;
    // Every line of the form's log goes to the shell.
    void Log(const std::string& line) override;
    void Listed(const std::string& output) override;
    void PassEnded() override;
    void WorkingFolderRemade() override;

    // Arms tmrRequestOrder for the moment the request order gives up on a stalled send.
    void ScheduleOrderExpiry();

    // Runs task later on the UI thread, guarded; callable from any thread.
    void PostToUi(std::function<void()> task) override;

    TFormShell& shell_;
    const TWatchFactory watchFactory_;
    const std::chrono::milliseconds processInterval_;

    // Components, in their order of creation; released in reverse order after the server.
    std::unique_ptr<TFormTimer> tmrProcess;
    std::unique_ptr<TFormTimer> tmrRequestOrder;  // single shot, at requestOrder_'s next expiry
    std::unique_ptr<TFormTimer> tmrPassEnd;  // single shot, kPassEndWait after an end was asked
    std::unique_ptr<http::Server> idHttpServer;

    // Folders end with a separator.
    std::string TEMP_DIR;
    std::string WATCH_DIR;
    std::string SUCCESS_IMAGE;
    std::string VERSION_IMAGE;
    // TEMP_DIR held open from the start; shared with the conversion workers.
    std::shared_ptr<TWorkingFolder> workingFolder_;
    // The working folder the running command answers from: set by UseWorkingFolder.
    std::shared_ptr<const os::HeldFolder> commandFolder_;
    // Made in FormCreate step 4, in this order; null when the start did not get that far. The
    // queue (newFiles) and the pass live in intake_; the workers run its conversions.
    std::unique_ptr<std::vector<std::string>> processedFiles;
    std::unique_ptr<TConversionWorkers> workers_;
    std::unique_ptr<TIntakeQueue> intake_;
    std::unique_ptr<TFormWatch> watcher;

    const TFormSettings settings_;
    const TAllowedFolders allowedFolders_;
    TCommandGate commandGate_;
    TRequestOrder requestOrder_;
    bool started_ = false;
    int exitStatus_ = 1;
    bool ending_ = false;
    bool sessionEnding_ = false;
};

}  // namespace vistrel::app
