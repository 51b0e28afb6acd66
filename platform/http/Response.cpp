#include "platform/http/Response.h"

#include <array>
#include <chrono>
#include <utility>

#include "platform/http/Request.h"
#include "platform/text/Utf8.h"

namespace vistrel::http {

namespace {

constexpr std::array<std::pair<int, std::string_view>, 9> kStatusTexts{{
    {100, "Continue"},
    {200, "OK"},
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {411, "Length Required"},
    {417, "Expectation Failed"},
    {500, "Internal Server Error"},
    {503, "Service Unavailable"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kMimeTypes{{
    {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"}, {".jpe", "image/jpeg"},
    {".png", "image/png"},         {".gif", "image/gif"},   {".bmp", "image/bmp"},
    {".tif", "image/tiff"},        {".tiff", "image/tiff"}, {".ico", "image/x-icon"},
    {".svg", "image/svg+xml"},     {".webp", "image/webp"}, {".wmf", "image/x-wmf"},
    {".emf", "image/x-emf"},       {".htm", "text/html"},   {".html", "text/html"},
    {".txt", "text/plain"},        {".css", "text/css"},    {".js", "application/javascript"},
    {".json", "application/json"}, {".xml", "text/xml"},    {".pdf", "application/pdf"},
    {".zip", "application/zip"},
}};

constexpr std::string_view kDefaultMimeType = "application/octet-stream";

constexpr std::array<std::string_view, 7> kWeekdays{"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void appendTwoDigits(std::string& out, int value) {
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

void appendHeader(std::string& out, std::string_view name, std::string_view value) {
    out.append(name).append(": ").append(value).append("\r\n");
}

}  // namespace

std::string_view statusText(int status) {
    for (const auto& [number, text] : kStatusTexts) {
        if (number == status) {
            return text;
        }
    }
    return {};
}

std::string httpDate(std::chrono::system_clock::time_point time) {
    // The calendar of <chrono> (UTC, as the system clock counts): no C library call that differs
    // between systems.
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(floor<seconds>(time) - day);
    std::string out;
    out.reserve(29);
    out.append(kWeekdays[weekday(day).c_encoding() % 7]).append(", ");
    appendTwoDigits(out, static_cast<int>(static_cast<unsigned>(date.day())));
    out.append(" ").append(kMonths[(static_cast<unsigned>(date.month()) + 11) % 12]).append(" ");
    out.append(std::to_string(static_cast<int>(date.year()))).append(" ");
    appendTwoDigits(out, static_cast<int>(clock.hours().count()));
    out.push_back(':');
    appendTwoDigits(out, static_cast<int>(clock.minutes().count()));
    out.push_back(':');
    appendTwoDigits(out, static_cast<int>(clock.seconds().count()));
    out.append(" GMT");
    return out;
}

std::string_view mimeTypeFor(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) {
        return kDefaultMimeType;
    }
    const std::string_view extension = fileName.substr(dot);
    for (const auto& [known, type] : kMimeTypes) {
        if (equalsIgnoringCase(known, extension)) {
            return type;
        }
    }
    return kDefaultMimeType;
}

std::string utf8ToLatin1(std::string_view text) {
    std::string out;
    for (const char32_t codePoint : text::decodeUtf8(text)) {
        out.push_back(codePoint <= 0xFF ? static_cast<char>(codePoint) : '?');
    }
    return out;
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            case '\'':
                out.append("&#39;");
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string formatResponseHead(const ResponseHead& head,
                               std::chrono::system_clock::time_point now) {
    std::string out;
    out.reserve(256);
    out.append("HTTP/1.1 ").append(std::to_string(head.status));
    out.append(" ").append(statusText(head.status)).append("\r\n");
    appendHeader(out, "Connection", "close");
    if (!head.attachmentName.empty()) {
        appendHeader(out, "Content-Disposition",
                     "attachment; filename=\"" + head.attachmentName + "\";");
    }
    if (!head.contentType.empty()) {
        appendHeader(out, "Content-Type", head.contentType);
    }
    appendHeader(out, "Content-Length", std::to_string(head.contentLength));
    appendHeader(out, "Date", httpDate(now));
    if (!head.allowOrigin.empty()) {
        appendHeader(out, "Access-Control-Allow-Origin", head.allowOrigin);
    }
    if (head.varyOrigin) {
        appendHeader(out, "Vary", "Origin");
    }
    appendHeader(out, "Server", kServerName);
    out.append("\r\n");
    return out;
}

}  // namespace vistrel::http
