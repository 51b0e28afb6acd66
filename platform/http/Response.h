#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vistrel::http {

// The head of an answer. Headers go out in a fixed order, each only where it applies:
// Connection, Content-Disposition, Content-Type, Content-Length, Date,
// Access-Control-Allow-Origin, Vary, Server.
struct ResponseHead {
    int status = 200;
    std::string attachmentName;  // Content-Disposition: attachment; filename="NAME"; when set
    std::string contentType;     // when set
    std::uint64_t contentLength = 0;
    std::string allowOrigin;  // Access-Control-Allow-Origin: VALUE; when set
    bool varyOrigin = false;  // Vary: Origin
};

inline constexpr std::string_view kServerName = "Vistrel";
inline constexpr std::string_view kErrorContentType = "text/html; charset=ISO-8859-1";

// The status line, the headers and the blank line that ends them.
std::string formatResponseHead(const ResponseHead& head, std::chrono::system_clock::time_point now);

// "OK", "Not Found", …; empty for a number without a text here.
std::string_view statusText(int status);

// An HTTP date (IMF-fixdate, GMT), independent of the locale: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::chrono::system_clock::time_point time);

// The content type for a file name's extension from a built-in table (compared without regard to
// ASCII case); "application/octet-stream" for anything else.
std::string_view mimeTypeFor(std::string_view fileName);

// text with every character HTML gives a meaning to (& < > " ') written as a character reference:
// the error answers are text/html, and their text may carry what a client sent (a folder name).
std::string escapeHtml(std::string_view text);

// UTF-8 text as ISO-8859-1: characters beyond U+00FF (and ill-formed octets) become "?".
std::string utf8ToLatin1(std::string_view text);

}  // namespace vistrel::http
