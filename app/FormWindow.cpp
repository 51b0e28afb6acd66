#include "FormWindow.h"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include "DirectoryWatchAdapter.h"
#include "Notifications.h"
#include "UserMessages.h"
#include "app/form/ErrorReport.h"
#include "app/form/ShellCommon.h"
#include "app/form/UserTexts.h"

namespace vistrel::app {
namespace {

// Pause between two attempts at creating the working folder, after pending events ran.
constexpr unsigned long kCreateRetryPauseMs = 100;

// A QTimer whose callback runs guarded. UI thread only.
class TQtTimer : public TFormTimer {
  public:
    TQtTimer(const char* name, bool singleShot, std::function<void()> onTimeout) {
        timer_.setObjectName(QString::fromLatin1(name));
        timer_.setSingleShot(singleShot);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [onTimeout = std::move(onTimeout)] {
            RunGuarded(onTimeout);
        });
    }
    void Start(std::chrono::milliseconds interval) override { timer_.start(interval); }
    void Stop() override { timer_.stop(); }
    bool Active() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
};

}  // namespace

TFormWindow::TFormWindow(TFormSettings settings, TWatchFactory watchFactory) {
    CreateAboutWindow();
    CreateTrayMenu();
    trayIcon = std::make_unique<QSystemTrayIcon>(this);
    trayIcon->setObjectName(QStringLiteral("trayIcon"));
    trayIcon->setContextMenu(mnPopup.get());
    connect(trayIcon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                RunGuarded([this, reason] {
                    trayIconClick(reason);
                });
            });
    if (!watchFactory) {
        watchFactory = MakeDirectoryWatch;
    }
    frmMain_ = std::make_unique<TfrmMain>(*this, std::move(watchFactory), std::move(settings));
}

TFormWindow::~TFormWindow() {
    frmMain_.reset();
}

void TFormWindow::ShowTrayIcon() {
    trayIcon->setIcon(QApplication::windowIcon());
    trayIcon->setToolTip(QString::fromUtf8(texts::kApplicationTitle));
    if (!IsHeadless()) {
        trayIcon->show();
    }
    imgIcon->setPixmap(QApplication::windowIcon().pixmap(imgIcon->size()));
}

void TFormWindow::ShowNotice(const std::string& titleText, const std::string& textText) {
    const TShownText notice = TrayNotice(titleText, textText);
    const QString title = QString::fromUtf8(notice.caption);
    const QString text = QString::fromUtf8(notice.text);
    // Decided for every notice: a program started at login may start before the panel's tray.
    if (trayIcon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() &&
        QSystemTrayIcon::supportsMessages()) {
        trayIcon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
        return;
    }
    if (!IsHeadless() && SendDesktopNotice(title, text)) {
        return;
    }
    WriteConsoleLine(title, text);
}

void TFormWindow::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(
        this,
        [task = std::move(task)] {
            RunGuarded(task);
        },
        Qt::QueuedConnection);
}

std::unique_ptr<TFormTimer> TFormWindow::CreateTimer(const char* name, TTimerKind kind,
                                                     std::function<void()> onTimeout) {
    return std::make_unique<TQtTimer>(name, kind == TTimerKind::SingleShot, std::move(onTimeout));
}

void TFormWindow::ShowErrorBox(const std::string& caption, const std::string& text) {
    app::ShowErrorBox(QString::fromUtf8(caption), QString::fromUtf8(text));
}

bool TFormWindow::AskOkCancel(const std::string& caption, const std::string& text) {
    return app::AskOkCancel(QString::fromUtf8(caption), QString::fromUtf8(text));
}

void TFormWindow::Quit() {
    QCoreApplication::quit();
}

void TFormWindow::PauseBeforeRetry() {
    QCoreApplication::processEvents();
    QThread::msleep(kCreateRetryPauseMs);
}

void TFormWindow::WriteErrorLine(const std::string& text) {
    app::WriteErrorLine(text);
}

}  // namespace vistrel::app
