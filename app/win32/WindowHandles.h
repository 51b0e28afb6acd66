#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace vistrel::app {

// Owners of the user-interface handles the shell makes; each is released the way its kind asks.
struct TWindowRelease {
    void operator()(HWND window) const { ::DestroyWindow(window); }
};
struct TGdiRelease {
    void operator()(HGDIOBJ object) const { ::DeleteObject(object); }
};
struct TMenuRelease {
    void operator()(HMENU menu) const { ::DestroyMenu(menu); }
};
struct TIconRelease {
    void operator()(HICON icon) const { ::DestroyIcon(icon); }
};

using TUniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, TWindowRelease>;
using TUniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, TGdiRelease>;
using TUniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, TMenuRelease>;
using TUniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, TIconRelease>;

}  // namespace vistrel::app
