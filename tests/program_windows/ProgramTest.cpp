#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/form/UserTexts.h"
#include "app/win32/FormWindow.h"
#include "platform/os/ProcessSettings.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"
#include "tests/program_windows/ProgramProcess.h"
#include "tests/support/Files.h"
#include "tests/support/HttpClient.h"
#include "tests/support/TempFolder.h"

// The Windows program itself, started as a person would: it serves the commands, a second copy is
// refused with its box, and a close request or the session's end lets it end in order.
namespace vistrel::app {
namespace {

namespace fs = std::filesystem;

// The program's path, given by the test's command line (a Linux path when run under Wine).
std::wstring programPath;

constexpr std::uint16_t kPort = 56931;

using testing::ExitStatus;
using testing::TProcess;
using testing::WaitUntil;

TProcess Start(const std::wstring& arguments) {
    return testing::StartProgram(programPath, arguments);
}

// A top-level window of the process of that class, once it has one; null when it never does.
HWND WaitForWindow(DWORD processId, const wchar_t* className) {
    struct Search {
        DWORD processId;
        const wchar_t* className;
        HWND found;
    } search{processId, className, nullptr};
    WaitUntil([&search] {
        ::EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto& wanted = *reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                wchar_t name[64] = {};
                ::GetClassNameW(window, name, 64);
                if (owner == wanted.processId && std::wstring_view(name) == wanted.className) {
                    wanted.found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

// The answer's body once the program listens.
std::string Get(const std::string& target) {
    return testing::GetAnswer(kPort, target).body;
}

// The text of a message box: its one static control with text (the icon's has none).
std::string BoxText(HWND box) {
    std::wstring found;
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t name[16] = {};
            wchar_t text[512] = {};
            ::GetClassNameW(child, name, 16);
            if (::lstrcmpiW(name, L"Static") == 0 && ::GetWindowTextW(child, text, 512) > 0) {
                *reinterpret_cast<std::wstring*>(data) = text;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return win32::fromWide(found);
}

TEST(ProgramTest, ServesIsRefusedASecondTimeAndEndsInOrder) {
    struct Case {
        const char* name;
        UINT message;  // sent to the form's hidden window to end it
        WPARAM wParam;
    };
    const Case cases[] = {
        {"a close request", WM_CLOSE, 0},
        {"the session's end", WM_ENDSESSION, TRUE},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path folder = fs::path(win32::toWide(support::makeTempFolder("program")));
        fs::create_directories(folder / L"data");
        fs::create_directories(folder / L"camera");
        const std::wstring arguments = L"--port " + std::to_wstring(kPort) + L" --data-dir \"" +
                                       (folder / L"data").wstring() + L"\"";
        TProcess first = Start(arguments);
        const std::string version =
            Get("/start?dir=" + win32::fromWide((folder / L"camera").wstring()));
        EXPECT_EQ(version, support::readText(folder / L"data" / L"temp" / L"version.jpg"));
        EXPECT_EQ(Get("/image?index=0"),
                  support::readText(folder / L"data" / L"temp" / L"success.jpg"));

        // The second copy cannot listen: its box says so, and it ends with its status.
        TProcess second = Start(arguments);
        HWND box = WaitForWindow(second.id, L"#32770");
        ASSERT_NE(box, nullptr);
        // Its window may be found before its controls are made.
        WaitUntil([box] {
            return !BoxText(box).empty();
        });
        EXPECT_EQ(BoxText(box), texts::kCannotStart);
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(ExitStatus(second), 3);
        EXPECT_TRUE(fs::exists(folder / L"data" / L"temp" / L"version.jpg"));

        HWND form = WaitForWindow(first.id, kFormWindowClass);
        ASSERT_NE(form, nullptr);
        EXPECT_FALSE(::IsWindowVisible(form));
        // A left click on the tray icon shows it as the About window.
        ::PostMessageW(form, kTrayIconMessage, 0, MAKELPARAM(NIN_SELECT, 0));
        EXPECT_TRUE(WaitUntil([form] {
            return ::IsWindowVisible(form) != FALSE;
        }));
        ::PostMessageW(form, test.message, test.wParam, 0);
        EXPECT_EQ(ExitStatus(first), 0);
        EXPECT_FALSE(support::connects({"127.0.0.1", kPort}));
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

// Started from the desktop or at login there is no console: a start refused for its settings
// shows why in a box, and ends with its status once the box is answered.
TEST(ProgramTest, RefusedSettingsShowTheirReasonInABox) {
    TProcess refused = testing::StartProgramAsFromTheDesktop(programPath, L"--port abc");
    HWND box = WaitForWindow(refused.id, L"#32770");
    ASSERT_NE(box, nullptr);
    WaitUntil([box] {
        return !BoxText(box).empty();
    });
    EXPECT_NE(BoxText(box).find("bad value \"abc\" for --port"), std::string::npos) << BoxText(box);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(ExitStatus(refused), 2);
}

}  // namespace
}  // namespace vistrel::app

int wmain(int argc, wchar_t** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fputs("usage: program_windows_tests PATH-OF-VISTREL.EXE\n", stderr);
        return 2;
    }
    // Under Wine CTest names it by its Linux path, which is the Z: drive's.
    vistrel::app::programPath = vistrel::app::testing::ProgramPathFromArgument(argv[1]);
    vistrel::os::setProcessSettings();
    return RUN_ALL_TESTS();
}
