#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <system_error>

#include "ResourceIds.h"
#include "Win32Shell.h"
#include "app/form/AboutLayout.h"
#include "app/form/UserTexts.h"
#include "platform/win32/WideText.h"

namespace vistrel::app {
namespace {

// A title bar without a system menu or any button; not resizable.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_APPWINDOW;
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
// The link is known by its id in the notices it sends.
constexpr int kLinkId = 2;

// The system's resolution, which the layout is scaled with when the window is made.
int SystemDpi() {
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) {
        ::ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : 96;
}

HFONT MakeFont(int pixels) {
    // A negative height: the em height without leading, as the layout gives it.
    return ::CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_SWISS, L"Tahoma");
}

}  // namespace

void TWin32Shell::CreateAboutWindow() {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LINK_CLASS};
    ::InitCommonControlsEx(&controls);
    const double dpi = SystemDpi();
    const auto px = [dpi](int designPixels) {
        return about::Scaled(designPixels, dpi);
    };

    RECT frame{0, 0, px(about::kClientWidth), px(about::kClientHeight)};
    ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
    window_.reset(::CreateWindowExW(kWindowExStyle, kFormWindowClass,
                                    win32::toWide(texts::kAboutCaption).c_str(), kWindowStyle, 0, 0,
                                    frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                    nullptr, instance_, this));
    if (!window_) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "cannot create the window");
    }
    HWND window = window_.get();
    textFont_.reset(MakeFont(px(about::kTextPixels)));
    nameFont_.reset(MakeFont(px(about::kNamePixels)));
    const int iconSize = px(about::kIcon.width);
    largeIcon_.reset(static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(VISTREL_ICON_ID),
                                                     IMAGE_ICON, iconSize, iconSize, 0)));
    smallIcon_.reset(static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(VISTREL_ICON_ID),
                                                     IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                     ::GetSystemMetrics(SM_CYSMICON), 0)));
    ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(largeIcon_.get()));
    ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));

    const auto control = [&](const wchar_t* kind, const std::string& text, DWORD style,
                             const about::TRect& design, HFONT font, int id = 0) {
        const about::TRect rect = about::Scaled(design, dpi);
        HWND made = ::CreateWindowExW(0, kind, win32::toWide(text).c_str(), style, rect.left,
                                      rect.top, rect.width, rect.height, window,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_,
                                      nullptr);
        ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return made;
    };

    HWND imgIcon = control(L"STATIC", "", WS_CHILD | WS_VISIBLE | SS_ICON | SS_CENTERIMAGE,
                           about::kIcon, textFont_.get());
    ::SendMessageW(imgIcon, STM_SETICON, reinterpret_cast<WPARAM>(largeIcon_.get()), 0);
    control(L"STATIC", texts::kAboutName, kLabelStyle, about::kName, nameFont_.get());
    control(L"STATIC", texts::kAboutVersion, kLabelStyle, about::kVersion, textFont_.get());
    // The bevel's top line only: an etched line two pixels high at its top.
    const about::TRect line{about::kLine.left, about::kLine.top, about::kLine.width, 2};
    control(L"STATIC", "", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, line, textFont_.get());
    control(L"STATIC", texts::kAboutDescription, kLabelStyle, about::kDescription, textFont_.get());
    control(L"STATIC", texts::kAboutCopyright, kLabelStyle, about::kCopyright, textFont_.get());
    // Tab order is the order of making: the button, then the link.
    btnOk =
        control(L"BUTTON", texts::kAboutOk, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                about::kOk, textFont_.get(), IDOK);
    const std::string link =
        std::string("<a href=\"") + texts::kHomePage + "\">" + texts::kAboutLink + "</a>";
    control(WC_LINK, link, WS_CHILD | WS_VISIBLE | WS_TABSTOP, about::kLink, textFont_.get(),
            kLinkId);
}

void TWin32Shell::mnAboutClick() {
    HWND window = window_.get();
    if (!::IsWindowVisible(window)) {
        // Centred on the desktop's work area each time it appears.
        RECT area{};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        RECT frame{};
        ::GetWindowRect(window, &frame);
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        ::SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                       area.top + (area.bottom - area.top - height) / 2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER);
        ::ShowWindow(window, SW_SHOW);
        ::SetFocus(btnOk);
    }
    ::SetForegroundWindow(window);
}

void TWin32Shell::btnOkClick() {
    ::ShowWindow(window_.get(), SW_HIDE);
}

void TWin32Shell::lbLinkLinkClick(const wchar_t* link) {
    // The shell's default action for the address; the result is not examined.
    ::ShellExecuteW(nullptr, nullptr, link, nullptr, nullptr, SW_SHOWNORMAL);
}

bool TWin32Shell::HandleNotify(const NMHDR& header) {
    if (header.idFrom != kLinkId || (header.code != NM_CLICK && header.code != NM_RETURN)) {
        return false;
    }
    const auto& link = reinterpret_cast<const NMLINK&>(header);
    const std::wstring target = link.item.szUrl;
    RunGuarded([this, &target] {
        lbLinkLinkClick(target.c_str());
    });
    return true;
}

}  // namespace vistrel::app
