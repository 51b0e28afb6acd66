#pragma once

#include <windows.h>

namespace vistrel::app {

// The form's hidden window as other programs (and the program's test) find and reach it.
inline constexpr wchar_t kFormWindowClass[] = L"VistrelForm";
// The tray icon's messages to the window: the event in the low word of lParam (version 4).
inline constexpr UINT kTrayIconMessage = WM_APP + 2;

}  // namespace vistrel::app
