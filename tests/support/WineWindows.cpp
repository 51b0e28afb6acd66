#include <windows.h>

#include "tests/support/Wine.h"

namespace vistrel::support {

bool runningUnderWine() {
    // Wine's ntdll exports its version; Windows' never does.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace vistrel::support
