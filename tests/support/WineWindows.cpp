#include <windows.h>

#include "tests/support/Wine.h"

namespace vistrel::support {

// Wine's ntdll exports its version; Windows' does not.
bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace vistrel::support
