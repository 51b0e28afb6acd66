#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "FormWindow.h"
#include "WindowHandles.h"
#include "app/form/FormSettings.h"
#include "app/form/FormShell.h"
#include "app/form/FormWatch.h"
#include "app/form/PostQueue.h"
#include "app/form/ShellCommon.h"
#include "app/form/UnitMain.h"

namespace vistrel::app {

class TWin32Timer;

// The form's Win32 shell: one hidden top-level window (a message-only one would miss the
// broadcast of a restarted task bar) that is the About window when shown, receives the posted
// tasks, the timers, the tray icon's messages and the session's end; the message loop; the tray
// icon and its menu; the boxes. It owns the form (TfrmMain) and runs its tasks.
// Threads: every member is used on the UI thread only, except Post and WriteErrorLine.
class TWin32Shell final : public TFormShell {
  public:
    // writeLine keeps a log line (any thread).
    TWin32Shell(HINSTANCE instance, std::function<void(const std::string&)> writeLine);
    ~TWin32Shell() override;
    TWin32Shell(const TWin32Shell&) = delete;
    TWin32Shell& operator=(const TWin32Shell&) = delete;

    // Makes the form, starts it and runs the message loop; the program's exit status.
    int Run(TFormSettings settings, TWatchFactory watchFactory);

    void Post(std::function<void()> task) override;
    std::unique_ptr<TFormTimer> CreateTimer(const char* name, TTimerKind kind,
                                            std::function<void()> onTimeout) override;
    // A balloon at the tray icon; the log takes it while the icon is not in the tray.
    void ShowNotice(const std::string& title, const std::string& text) override;
    void ShowErrorBox(const std::string& caption, const std::string& text) override;
    bool AskOkCancel(const std::string& caption, const std::string& text) override;
    void Quit() override;
    void ShowTrayIcon() override;
    void PauseBeforeRetry() override;
    void WriteErrorLine(const std::string& text) override;

    // The window's messages; public for the window procedure only.
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  private:
    friend class TWin32Timer;

    void RunGuarded(const std::function<void()>& work) noexcept;
    void RunPosted();
    // Pending messages run, as between two attempts at the working folder.
    void ProcessPendingMessages();
    // Log-off or shut-down: ends in order within the few seconds the system allows, then leaves.
    void EndSession();

    // The tray icon and its menu (Win32Tray.cpp).
    void CreateTrayMenu();
    bool AddTrayIcon();
    void RemoveTrayIcon();
    void trayIconMessage(LPARAM lParam);
    void OpenPopupMenu();

    // The About window (Win32About.cpp).
    void CreateAboutWindow();
    void mnAboutClick();
    void btnOkClick();
    void lbLinkLinkClick(const wchar_t* link);
    bool HandleNotify(const NMHDR& header);

    const HINSTANCE instance_;
    const std::function<void(const std::string&)> writeLine_;
    const UINT taskbarCreated_;
    TPostQueue posted_;
    // The timers alive, by their Win32 id; each removes itself when released.
    std::map<UINT_PTR, TWin32Timer*> timers_;
    UINT_PTR nextTimerId_ = 1;

    TUniqueWindow window_;
    TUniqueFont textFont_;
    TUniqueFont nameFont_;
    TUniqueIcon largeIcon_;
    TUniqueIcon smallIcon_;
    TUniqueMenu mnPopup;
    HWND btnOk = nullptr;  // the controls are the window's children, released with it
    bool trayIconWanted_ = false;
    bool trayIconShown_ = false;
    // Made last and released first: its timers and tasks use everything above.
    std::unique_ptr<TfrmMain> frmMain_;
};

}  // namespace vistrel::app
