/*
 * Converts text between UTF-8 and UTF-16 and turns Win32 error codes into UTF-8 messages. Both
 * conversions call the system twice: first without a buffer to learn the length, then to fill a
 * string of that size. errorMessage passes the system's text through fromWide.
 */
#include "WideText.h"

#include <windows.h>

#include <climits>
#include <stdexcept>
#include <system_error>

namespace vistrel::win32 {
namespace {

// The Win32 calls take lengths as int, so a size above INT_MAX throws here instead of being cut by
// the cast.
int checkedLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) {
        throw std::length_error("text too long for the Win32 API");
    }
    return static_cast<int>(size);
}

}  // namespace

std::wstring toWide(std::string_view utf8) {
    // The API reports a length of 0 as an error, so empty text has to return before the call.
    if (utf8.empty()) {
        return {};
    }
    const int inLength = checkedLength(utf8.size());
    const int outLength =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, nullptr, 0);
    if (outLength <= 0) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "not UTF-8");
    }
    // The input length is explicit, so no terminating null is counted: the bytes E5 85 B3 give
    // outLength 1.
    std::wstring wide(static_cast<std::size_t>(outLength), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, wide.data(),
                          outLength);
    return wide;
}

std::string fromWide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int inLength = checkedLength(wide.size());
    const int outLength =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
    if (outLength <= 0) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "cannot convert from UTF-16");
    }
    std::string utf8(static_cast<std::size_t>(outLength), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, utf8.data(), outLength, nullptr,
                          nullptr);
    return utf8;
}

std::string errorMessage(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return "error " + std::to_string(code);
    }
    // Copied first, because the system allocated the buffer and LocalFree ends its life.
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return fromWide(text);
}

}  // namespace vistrel::win32
