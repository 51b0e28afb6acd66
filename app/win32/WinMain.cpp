#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "LogFile.h"
#include "Win32Shell.h"
#include "app/core/LogText.h"
#include "app/form/ProgramSettings.h"
#include "app/form/RotatingLog.h"
#include "app/form/UserTexts.h"
#include "platform/os/ProcessSettings.h"
#include "platform/win32/WideText.h"
#include "watch/FolderWatchWindows.h"

namespace {

struct TLocalRelease {
    void operator()(wchar_t** memory) const { ::LocalFree(memory); }
};

// The command line as Windows keeps it, in UTF-16, never the ANSI arguments, which lose every
// character outside the code page; UTF-8 from here on.
std::vector<std::string> CommandLineArguments() {
    int count = 0;
    const std::unique_ptr<wchar_t*, TLocalRelease> arguments(
        ::CommandLineToArgvW(::GetCommandLineW(), &count));
    std::vector<std::string> utf8;
    for (int i = 0; arguments && i < count; ++i) {
        utf8.push_back(vistrel::win32::fromWide(arguments.get()[i]));
    }
    return utf8;
}

// Where the lines of the start go besides the log. Started from a console, --help, --version and a
// bad option's line show there; started from the desktop there is none, and no window of one
// appears.
struct TLineOutlet {
    bool console = false;     // a console, or standard error redirected to a file or a pipe
    bool redirected = false;  // standard error given by whoever started it: a script reads it
};

TLineOutlet AttachParentConsole() {
    const HANDLE given = ::GetStdHandle(STD_ERROR_HANDLE);
    const bool redirected = given != nullptr && given != INVALID_HANDLE_VALUE;
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::FILE* ignored = nullptr;
        ::freopen_s(&ignored, "CONOUT$", "w", stdout);
        ::freopen_s(&ignored, "CONOUT$", "w", stderr);
        return {true, redirected};
    }
    return {redirected, redirected};
}

// A start refused before the form exists (a bad option or settings file, one nobody trusted
// wrote): unless a script reads standard error, a box shows the reason (from the desktop or at
// login there is nothing else to read it in); the log has it too.
void ShowRefusal(const std::string& lines) {
    ::MessageBoxW(nullptr, vistrel::win32::toWide(lines).c_str(),
                  vistrel::win32::toWide(vistrel::app::texts::kApplicationTitle).c_str(),
                  MB_OK | MB_ICONERROR);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
    // Before anything loads a DLL: none beside the program (one planted in a download folder)
    // and none from the current folder, only the system's.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    const TLineOutlet outlet = AttachParentConsole();
    const bool console = outlet.console;
    std::unique_ptr<vistrel::app::TRotatingLog> log;
    // Any thread: the log file, and the console when there is one, control characters escaped
    // in both (escaping twice changes nothing).
    const auto writeLine = [&log, console](const std::string& line) {
        if (log) {
            log->Write(vistrel::app::LogTimestamp() + line);
        }
        if (console) {
            const std::string text = vistrel::app::EscapeControls(line) + "\n";
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        }
    };
    try {
        try {
            log = std::make_unique<vistrel::app::TRotatingLog>(vistrel::app::LogFilePath());
        } catch (const std::exception& error) {
            writeLine(std::string("Vistrel: no log file: ") + error.what());
        }
        // Winsock, before any thread starts and before the settings read addresses.
        vistrel::os::setProcessSettings();
        // Settings next: a bad one ends the program before anything has started.
        vistrel::app::TFormSettings settings;
        std::vector<std::string> toolkitArguments;
        std::string settingsLines;
        const auto settingsLine = [&writeLine, &settingsLines](const std::string& line) {
            writeLine(line);
            settingsLines += line + "\n";
        };
        auto status = vistrel::app::ReadProgramSettings(CommandLineArguments(), settings,
                                                        toolkitArguments, settingsLine);
        if (!status) {
            status = vistrel::app::RefuseToolkitArguments(toolkitArguments, settingsLine);
        }
        if (status) {
            if (*status != 0 && !outlet.redirected) {
                ShowRefusal(settingsLines);
            }
            return *status;
        }
        vistrel::app::TWin32Shell shell(instance, writeLine);
        return shell.Run(std::move(settings), vistrel::watch::FolderWatchFactory());
    } catch (const std::exception& error) {
        writeLine(std::string("Vistrel: ") + error.what());
        return EXIT_FAILURE;
    }
}
