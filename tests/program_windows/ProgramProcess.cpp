#include "tests/program_windows/ProgramProcess.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "platform/win32/WideText.h"

namespace vistrel::app::testing {

std::wstring ProgramPathFromArgument(std::wstring path) {
    if (path.starts_with(L"/")) {
        std::replace(path.begin(), path.end(), L'/', L'\\');
        path.insert(0, L"Z:");
    }
    return path;
}

TProcess StartProgram(const std::wstring& program, const std::wstring& arguments,
                      const std::optional<std::filesystem::path>& errors) {
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    win32::UniqueHandle errorFile;
    DWORD flags = 0;
    if (errors) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        errorFile = win32::UniqueHandle(
            ::CreateFileW(errors->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!errorFile) {
            throw std::runtime_error("cannot make " + errors->string() + ": " +
                                     win32::errorMessage(::GetLastError()));
        }
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = errorFile.get();
        // No console to attach to: the program writes to the handle it was given.
        flags = DETACHED_PROCESS;
    }
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, errors ? TRUE : FALSE, flags,
                          nullptr, nullptr, &startup, &info)) {
        throw std::runtime_error("cannot start the program: " +
                                 win32::errorMessage(::GetLastError()));
    }
    ::CloseHandle(info.hThread);
    return {win32::UniqueHandle(info.hProcess), info.dwProcessId};
}

TProcess StartProgramAsFromTheDesktop(const std::wstring& program, const std::wstring& arguments) {
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Null handles, said explicitly: Wine would otherwise give its own standard streams.
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
        throw std::runtime_error("cannot start the program: " +
                                 win32::errorMessage(::GetLastError()));
    }
    ::CloseHandle(info.hThread);
    return {win32::UniqueHandle(info.hProcess), info.dwProcessId};
}

long ExitStatus(const TProcess& program) {
    if (::WaitForSingleObject(program.process.get(),
                              static_cast<DWORD>(std::chrono::milliseconds(kPatience).count())) !=
        WAIT_OBJECT_0) {
        ::TerminateProcess(program.process.get(), 99);
        return -1;
    }
    DWORD status = 0;
    ::GetExitCodeProcess(program.process.get(), &status);
    return static_cast<long>(status);
}

bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

support::HttpAnswer GetAnswer(std::uint16_t port, const std::string& target) {
    if (!WaitUntil([port] {
            return support::connects({"127.0.0.1", port});
        })) {
        throw std::runtime_error("the program does not listen");
    }
    return support::parseAnswer(support::exchange(
        port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
}

}  // namespace vistrel::app::testing
