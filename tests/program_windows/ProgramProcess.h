#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/win32/UniqueHandle.h"
#include "tests/support/HttpClient.h"

// The Windows program started by a test as its own process, and the waits around it. Everything
// here belongs to the test's thread.
namespace vistrel::app::testing {

// Only against a hang; nothing here depends on how fast the machine is.
inline constexpr auto kPatience = std::chrono::seconds(60);

struct TProcess {
    win32::UniqueHandle process;
    DWORD id = 0;
};

// The program's path from a test's command line (a Linux path when run under Wine, which is the
// Z: drive's).
std::wstring ProgramPathFromArgument(std::wstring path);

// Starts the program with those arguments; with errors set, without a console of its own and with
// its standard error written to that file (its notices and log lines).
TProcess StartProgram(const std::wstring& program, const std::wstring& arguments,
                      const std::optional<std::filesystem::path>& errors = std::nullopt);
// Starts it as the desktop or a login does: no standard handles.
TProcess StartProgramAsFromTheDesktop(const std::wstring& program, const std::wstring& arguments);

// The exit status once it has ended; -1 when it does not end within kPatience (it is then killed).
long ExitStatus(const TProcess& program);

// Polls done until it holds; false when it never does within kPatience.
bool WaitUntil(const std::function<bool()>& done);

// The program's answer to "GET target" once it listens on port; throws when it never does.
support::HttpAnswer GetAnswer(std::uint16_t port, const std::string& target);

}  // namespace vistrel::app::testing
