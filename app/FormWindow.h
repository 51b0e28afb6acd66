#pragma once

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/form/FormSettings.h"
#include "app/form/FormShell.h"
#include "app/form/UnitMain.h"

namespace vistrel::app {

// The form's Qt shell: the hidden window that shows as the About window, the tray icon and its
// menu, the timers, the boxes and the notices; it owns the form (TfrmMain) and runs its tasks.
// Threads: every member is used on the UI thread only, except Post, which any thread calls.
class TFormWindow : public QWidget, public TFormShell {
    Q_OBJECT
  public:
    // The form watches folders with the platform's watcher unless watchFactory says otherwise.
    explicit TFormWindow(TFormSettings settings = {}, TWatchFactory watchFactory = {});
    ~TFormWindow() override;

    // The form's start and end (see TfrmMain).
    void FormCreate() { frmMain_->FormCreate(); }
    bool Started() const { return frmMain_->Started(); }
    int ExitStatus() const { return frmMain_->ExitStatus(); }
    void EndProgram() {
        if (frmMain_) {
            frmMain_->EndProgram();
        }
    }

    // Per notice: a tray balloon where a system tray is available now, else the desktop's
    // notification service, else (and always headless) one line on standard error.
    void ShowNotice(const std::string& title, const std::string& text) override;

    // The shell's services to the form.
    void Post(std::function<void()> task) override;
    std::unique_ptr<TFormTimer> CreateTimer(const char* name, TTimerKind kind,
                                            std::function<void()> onTimeout) override;
    void ShowErrorBox(const std::string& caption, const std::string& text) override;
    bool AskOkCancel(const std::string& caption, const std::string& text) override;
    void Quit() override;
    void ShowTrayIcon() override;
    void PauseBeforeRetry() override;
    // Standard error, which the journal keeps when the program runs as a service.
    void WriteErrorLine(const std::string& text) override;

  protected:
    // A close request that reaches the shown window ends the program without the exit question.
    void closeEvent(QCloseEvent* event) override;

  private:
    // The About window (AboutWindow.cpp) and the tray menu (TrayMenu.cpp).
    void CreateAboutWindow();
    void CreateTrayMenu();
    void trayIconClick(QSystemTrayIcon::ActivationReason reason);
    void mnAboutClick();
    void btnOkClick();
    void lbLinkLinkClick(const QString& link);

    // The About window's controls are children of the window.
    std::unique_ptr<QLabel> imgIcon;
    std::unique_ptr<QLabel> lbName;
    std::unique_ptr<QLabel> lbVersion;
    std::unique_ptr<QWidget> bvLine;
    std::unique_ptr<QLabel> lbDescription;
    std::unique_ptr<QLabel> lbCopyright;
    std::unique_ptr<QPushButton> btnOk;
    std::unique_ptr<QLabel> lbLink;
    std::unique_ptr<QMenu> mnPopup;
    QAction* mnAbout = nullptr;  // owned by mnPopup
    QAction* mnExit = nullptr;   // owned by mnPopup
    std::unique_ptr<QSystemTrayIcon> trayIcon;
    // Made last and released first: its timers and tasks use everything above.
    std::unique_ptr<TfrmMain> frmMain_;
};

}  // namespace vistrel::app
