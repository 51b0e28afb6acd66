#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "Win32Shell.h"
#include "app/form/UserTexts.h"
#include "platform/win32/WideText.h"

namespace vistrel::app {
namespace {

constexpr UINT kTrayIconId = 1;
constexpr UINT kMenuAboutId = 101;
constexpr UINT kMenuExitId = 102;
// The balloon's requested display time; how long it shows is the system's choice.
constexpr UINT kNoticeMs = 10000;

// text into a fixed field, cut to fit with its terminating null.
template <std::size_t N>
void CopyInto(wchar_t (&field)[N], const std::string& text) {
    const std::wstring wide = win32::toWide(text);
    const std::size_t count = wide.size() < N ? wide.size() : N - 1;
    wide.copy(field, count);
    field[count] = L'\0';
}

}  // namespace

void TWin32Shell::CreateTrayMenu() {
    mnPopup.reset(::CreatePopupMenu());
    ::AppendMenuW(mnPopup.get(), MF_STRING, kMenuAboutId, win32::toWide(texts::kMenuAbout).c_str());
    ::AppendMenuW(mnPopup.get(), MF_SEPARATOR, 0, nullptr);  // N3
    ::AppendMenuW(mnPopup.get(), MF_STRING, kMenuExitId, win32::toWide(texts::kMenuExit).c_str());
}

void TWin32Shell::ShowTrayIcon() {
    trayIconWanted_ = true;
    AddTrayIcon();
}

bool TWin32Shell::AddTrayIcon() {
    if (trayIconShown_) {
        return true;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.get();
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kTrayIconMessage;
    data.hIcon = smallIcon_.get();
    // The application title, fixed when the form is made.
    CopyInto(data.szTip, texts::kApplicationTitle);
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
        // No notification area (yet): TaskbarCreated adds it once there is one.
        return false;
    }
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
    trayIconShown_ = true;
    return true;
}

void TWin32Shell::RemoveTrayIcon() {
    if (!trayIconShown_ || !window_) {
        return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.get();
    data.uID = kTrayIconId;
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    trayIconShown_ = false;
}

void TWin32Shell::ShowNotice(const std::string& title, const std::string& text) {
    const TShownText notice = TrayNotice(title, text);
    if (trayIconShown_) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window_.get();
        data.uID = kTrayIconId;
        data.uFlags = NIF_INFO;
        data.dwInfoFlags = NIIF_INFO;
        data.uTimeout = kNoticeMs;
        CopyInto(data.szInfoTitle, notice.caption);
        CopyInto(data.szInfo, notice.text);
        if (::Shell_NotifyIconW(NIM_MODIFY, &data)) {
            return;
        }
    }
    // Without a notification area the log keeps it, as standard error does for a headless run.
    writeLine_("[" + notice.caption + "] " + notice.text);
}

void TWin32Shell::trayIconMessage(LPARAM lParam) {
    // Version 4: the event in the low word. The left button's release selects, once also for a
    // double click; the right button's release asks for the menu.
    switch (LOWORD(lParam)) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
            RunGuarded([this] {
                mnAboutClick();
            });
            break;
        case WM_CONTEXTMENU:
            RunGuarded([this] {
                OpenPopupMenu();
            });
            break;
        default:
            break;
    }
}

void TWin32Shell::OpenPopupMenu() {
    HWND window = window_.get();
    // Foreground first, or the menu stays open when the person clicks elsewhere.
    ::SetForegroundWindow(window);
    ProcessPendingMessages();
    POINT pointer{};
    ::GetCursorPos(&pointer);
    const UINT chosen = static_cast<UINT>(
        ::TrackPopupMenuEx(mnPopup.get(), TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, pointer.x,
                           pointer.y, window, nullptr));
    // Lets the menu close properly the next time (a message after it ends the menu's mode).
    ::PostMessageW(window, WM_NULL, 0, 0);
    if (chosen == kMenuAboutId) {
        mnAboutClick();
    } else if (chosen == kMenuExitId && frmMain_) {
        frmMain_->mnExitClick();
    }
}

}  // namespace vistrel::app
