#include "Win32Shell.h"

#include <system_error>
#include <utility>

#include "app/form/ErrorReport.h"
#include "platform/win32/WideText.h"

namespace vistrel::app {
namespace {

// The posted tasks' one wake-up, and the tray icon's messages.
constexpr UINT kWakeMessage = WM_APP + 1;
// Pause between two attempts at creating the working folder, after pending messages ran.
constexpr DWORD kCreateRetryPauseMs = 100;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* shell = reinterpret_cast<TWin32Shell*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (shell == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    return shell->HandleMessage(window, message, wParam, lParam);
}

}  // namespace

// A window timer; its callback runs guarded on the UI thread. UI thread only.
class TWin32Timer : public TFormTimer {
  public:
    TWin32Timer(TWin32Shell& shell, bool singleShot, std::function<void()> onTimeout)
        : shell_(shell),
          id_(shell.nextTimerId_++),
          singleShot_(singleShot),
          onTimeout_(std::move(onTimeout)) {
        shell_.timers_[id_] = this;
    }
    ~TWin32Timer() override {
        Stop();
        shell_.timers_.erase(id_);
    }
    void Start(std::chrono::milliseconds interval) override {
        // The same id again replaces the running one, which restarts it.
        const auto ms = static_cast<UINT>(interval.count());
        active_ = ::SetTimer(shell_.window_.get(), id_, ms, nullptr) != 0;
        if (!active_) {
            throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                    "cannot start a timer");
        }
    }
    void Stop() override {
        if (active_) {
            ::KillTimer(shell_.window_.get(), id_);
            active_ = false;
        }
    }
    bool Active() const override { return active_; }

    void Fire() {
        if (singleShot_) {
            Stop();
        }
        shell_.RunGuarded(onTimeout_);
    }

  private:
    TWin32Shell& shell_;
    const UINT_PTR id_;
    const bool singleShot_;
    const std::function<void()> onTimeout_;
    bool active_ = false;
};

TWin32Shell::TWin32Shell(HINSTANCE instance, std::function<void(const std::string&)> writeLine)
    : instance_(instance),
      writeLine_(std::move(writeLine)),
      taskbarCreated_(::RegisterWindowMessageW(L"TaskbarCreated")) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance_;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kFormWindowClass;
    if (::RegisterClassExW(&windowClass) == 0) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "cannot register the window class");
    }
    CreateAboutWindow();
    CreateTrayMenu();
}

TWin32Shell::~TWin32Shell() {
    frmMain_.reset();
    RemoveTrayIcon();
    window_.reset();
    ::UnregisterClassW(kFormWindowClass, instance_);
}

int TWin32Shell::Run(TFormSettings settings, TWatchFactory watchFactory) {
    frmMain_ = std::make_unique<TfrmMain>(*this, std::move(watchFactory), std::move(settings));
    frmMain_->FormCreate();
    if (!frmMain_->Started()) {
        return frmMain_->ExitStatus();
    }
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab, Enter and the like in the About window.
        if (::IsDialogMessageW(window_.get(), &message)) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

void TWin32Shell::Post(std::function<void()> task) {
    // One wake-up message per batch: the thread's message queue holds 10,000 at most.
    if (posted_.Push(std::move(task)) && !::PostMessageW(window_.get(), kWakeMessage, 0, 0)) {
        // The queue is full or the window gone: the next post tries again.
        posted_.WakeLost();
    }
}

void TWin32Shell::RunPosted() {
    for (const auto& task : posted_.TakeAll()) {
        RunGuarded(task);
    }
}

std::unique_ptr<TFormTimer> TWin32Shell::CreateTimer(const char* /*name*/, TTimerKind kind,
                                                     std::function<void()> onTimeout) {
    return std::make_unique<TWin32Timer>(*this, kind == TTimerKind::SingleShot,
                                         std::move(onTimeout));
}

void TWin32Shell::ShowErrorBox(const std::string& caption, const std::string& text) {
    ::MessageBoxW(nullptr, win32::toWide(text).c_str(), win32::toWide(caption).c_str(),
                  MB_OK | MB_ICONERROR);
}

bool TWin32Shell::AskOkCancel(const std::string& caption, const std::string& text) {
    return ::MessageBoxW(nullptr, win32::toWide(text).c_str(), win32::toWide(caption).c_str(),
                         MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDOK;
}

void TWin32Shell::Quit() {
    ::PostQuitMessage(0);
}

void TWin32Shell::ProcessPendingMessages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the loop that waits for it.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void TWin32Shell::PauseBeforeRetry() {
    ProcessPendingMessages();
    ::Sleep(kCreateRetryPauseMs);
}

void TWin32Shell::WriteErrorLine(const std::string& text) {
    writeLine_("Vistrel: " + text);
}

void TWin32Shell::RunGuarded(const std::function<void()>& work) noexcept {
    app::RunGuarded(work, [this](const TShownText& box) {
        ShowErrorBox(box.caption, box.text);
    });
}

void TWin32Shell::EndSession() {
    if (frmMain_) {
        frmMain_->EndSession();
    }
    RemoveTrayIcon();
    // The form is released here, in order: the server stops, the watch ends, the conversion
    // under way finishes. The process may be ended any moment after this message returns, and
    // this may run inside a box that form code waits on, which must never be returned to.
    frmMain_.reset();
    writeLine_("Vistrel: the session ends");
    ::ExitProcess(0);
}

LRESULT TWin32Shell::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWakeMessage) {
        RunPosted();
        return 0;
    }
    if (message == kTrayIconMessage) {
        trayIconMessage(lParam);
        return 0;
    }
    if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        // Explorer started again: its new notification area knows no icon yet.
        if (trayIconWanted_) {
            trayIconShown_ = false;
            AddTrayIcon();
        }
        return 0;
    }
    switch (message) {
        case WM_TIMER:
            if (const auto found = timers_.find(wParam); found != timers_.end()) {
                found->second->Fire();
            }
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                RunGuarded([this] {
                    btnOkClick();
                });
            }
            return 0;
        case WM_NOTIFY:
            if (lParam != 0 && HandleNotify(*reinterpret_cast<const NMHDR*>(lParam))) {
                return 0;
            }
            break;
        case WM_CLOSE:
            // A close request that reaches the shown window ends the program, without asking.
            ::ShowWindow(window, SW_HIDE);
            RunGuarded([this] {
                if (frmMain_) {
                    frmMain_->EndProgram();
                }
            });
            return 0;
        case WM_QUERYENDSESSION:
            // Never objects to the session's end.
            return TRUE;
        case WM_ENDSESSION:
            if (wParam != FALSE) {
                EndSession();
            }
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace vistrel::app
