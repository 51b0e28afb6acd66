#include "UnitMain.h"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "Notifications.h"
#include "UserMessages.h"
#include "UserTexts.h"
#include "app/core/WorkingFolder.h"
#include "imaging/MarkerImage.h"

namespace vistrel::app {
namespace {

// The platform's balloon limits, in UTF-16 units.
constexpr qsizetype kNoticeTitleMax = 63;
constexpr qsizetype kNoticeTextMax = 255;

// Pause between two attempts at creating the working folder, after pending events ran.
constexpr unsigned long kCreateRetryPauseMs = 100;

// Test seam, set only by tests: VISTREL_TEST_PROCESS_INTERVAL_MS puts the timer's passes that far
// apart, so that end-to-end tests can tell what else starts a pass. Not meant for users.
int ProcessIntervalMs() {
    const char* text = std::getenv("VISTREL_TEST_PROCESS_INTERVAL_MS");
    if (text == nullptr) {
        return TfrmMain::kProcessIntervalMs;
    }
    const char* end = text + std::strlen(text);
    int value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end && value > 0 ? value : TfrmMain::kProcessIntervalMs;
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
        const int error = failure.code().value();
        if (error == EADDRINUSE) {
            return "the port is taken (another copy of Vistrel, or another service, uses it)";
        }
        if (error == EADDRNOTAVAIL) {
            return "the address is not one of this machine's";
        }
        if (error == EACCES) {
            return "this user may not use that port";
        }
        return failure.what();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

QString Cut(const QString& text, qsizetype maxUnits) {
    if (text.size() <= maxUnits) {
        return text;
    }
    QString cut = text.left(maxUnits);
    // Never leave half of a surrogate pair at the end.
    if (cut.back().isHighSurrogate()) {
        cut.chop(1);
    }
    return cut;
}

}  // namespace

TfrmMain::TfrmMain(TFormSettings settings)
    : settings_(std::move(settings)), allowedFolders_(settings_.allowedFolders) {
    CreateAboutWindow();
    CreateTrayMenu();
    tmrProcess = std::make_unique<QTimer>();
    tmrProcess->setInterval(ProcessIntervalMs());
    tmrRequestOrder = std::make_unique<QTimer>();
    tmrRequestOrder->setSingleShot(true);
    connect(tmrRequestOrder.get(), &QTimer::timeout, this, [this] {
        RunGuarded([this] {
            requestOrder_.Expire();
            ScheduleOrderExpiry();
        });
    });
    tmrPassEnd = std::make_unique<QTimer>();
    tmrPassEnd->setSingleShot(true);
    connect(tmrPassEnd.get(), &QTimer::timeout, this, [] {
        QCoreApplication::quit();
    });
    trayIcon = std::make_unique<QSystemTrayIcon>(this);
    trayIcon->setObjectName(QStringLiteral("trayIcon"));
    trayIcon->setContextMenu(mnPopup.get());
    connect(trayIcon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                RunGuarded([this, reason] {
                    trayIconClick(reason);
                });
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
        WriteErrorLine("cannot listen on " + settings_.server.address + " port " +
                       std::to_string(settings_.server.port) + ": " + CannotListenReason());
        exitStatus_ = kCannotListenExitStatus;
        ShowErrorBox(texts::kErrorCaption, texts::kCannotStart);
        return;
    }
    try {
        TEMP_DIR =
            (settings_.dataFolder.empty() ? ExecutableFolder() : settings_.dataFolder) + "temp/";
        SUCCESS_IMAGE = TEMP_DIR + "success.jpg";
        VERSION_IMAGE = TEMP_DIR + "version.jpg";
        CreateWorkingFolder();
    } catch (const TUnsafeFolderError& unsafe) {
        // Not a folder the user can fix by making it writable: one line says why, nothing else.
        commandGate_.Refuse();
        WriteErrorLine(std::string("refusing to start: ") + unsafe.what());
        return;
    } catch (...) {
        // The server keeps listening until the end; what arrives meanwhile is refused.
        commandGate_.Refuse();
        ShowErrorBox(texts::kErrorCaption, texts::kCannotCreateTempFiles);
        return;
    }
    started_ = true;
    exitStatus_ = 0;
    RunGuarded([this] {
        CreateIntake();
        ShowTrayIcon();
        ShowNotice(texts::kNoticeTitle, texts::kStarted);
        imgIcon->setPixmap(QApplication::windowIcon().pixmap(imgIcon->size()));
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
    const std::vector<std::string> kept = PrepareTempDir(TEMP_DIR, [] {
        QCoreApplication::processEvents();
        QThread::msleep(kCreateRetryPauseMs);
    });
    if (!kept.empty()) {
        WriteErrorLine("left " + std::to_string(kept.size()) + " entries in " + TEMP_DIR +
                       " that Vistrel did not make: " + NamesText(kept));
    }
    WriteMarkers();
}

void TfrmMain::WriteMarkers() {
    tempFolderId_ = FolderIdOf(TEMP_DIR);
    if (intake_) {
        intake_->SetWorkingFolder(tempFolderId_, TEMP_DIR);
    }
    imaging::CreateMarkerImage(1, 1, SUCCESS_IMAGE);
    imaging::CreateMarkerImage(3, 1, VERSION_IMAGE);
}

void TfrmMain::RestoreWorkingFolder() {
    if (RestoreTempDir(TEMP_DIR)) {
        WorkingFolderRemade();
    }
}

void TfrmMain::ShowTrayIcon() {
    trayIcon->setIcon(QApplication::windowIcon());
    trayIcon->setToolTip(QString::fromUtf8(texts::kApplicationTitle));
    if (!IsHeadless()) {
        trayIcon->show();
    }
}

void TfrmMain::EndProgram() {
    // Qt closes the shown windows when asked to quit; that close must not come back here.
    if (ending_) {
        return;
    }
    ending_ = true;
    commandGate_.Refuse();
    // A pass under way runs to its end first (PassEnded), for a while at most.
    if (intake_ && intake_->PassUnderway()) {
        tmrPassEnd->start(kPassEndWait);
        return;
    }
    QCoreApplication::quit();
}

void TfrmMain::ShowNotice(const QString& title, const QString& text) {
    // Decided for every notice: a program started at login may start before the panel's tray.
    if (trayIcon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() &&
        QSystemTrayIcon::supportsMessages()) {
        trayIcon->showMessage(Cut(title, kNoticeTitleMax), Cut(text, kNoticeTextMax),
                              QSystemTrayIcon::Information, 10000);
        return;
    }
    if (!IsHeadless() &&
        SendDesktopNotice(Cut(title, kNoticeTitleMax), Cut(text, kNoticeTextMax))) {
        return;
    }
    WriteConsoleLine(Cut(title, kNoticeTitleMax), Cut(text, kNoticeTextMax));
}

void TfrmMain::PostToUi(std::function<void()> task) {
    QMetaObject::invokeMethod(
        this,
        [task = std::move(task)] {
            RunGuarded(task);
        },
        Qt::QueuedConnection);
}

}  // namespace vistrel::app
