#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <memory>

#include "Process.h"
#include "platform/win32/WideText.h"

namespace vistrel::bench {

void prepareProcess() {
    // Nothing to set: no signal stands in for a lease break here.
}

std::vector<std::string> utf8Arguments(int, char*[]) {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> arguments(
        ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
    std::vector<std::string> utf8;
    for (int i = 1; arguments && i < count; ++i) {
        utf8.push_back(win32::fromWide(arguments.get()[i]));
    }
    return utf8;
}

}  // namespace vistrel::bench
