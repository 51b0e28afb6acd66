#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vistrel::http {

struct Header {
    std::string name;   // as sent
    std::string value;  // blanks and tabs around it removed
    bool cut = false;   // the value was longer than what was kept of it
};

// A request as the handler sees it. Its lines are read as ASCII: an octet above 0x7F arrives as
// U+FFFD, so every text here is well-formed UTF-8.
struct Request {
    std::string method;   // upper case; a non-empty X-HTTP-Method-Override replaces the line's
    std::string uri;      // the request target up to its first "?", not decoded
    std::string query;    // the request target after its first "?" (empty if none)
    std::string version;  // the protocol named in the request line, as sent
    bool head = false;    // the method is HEAD: the answer goes out without its body
    // Only the headers the server acts on (Host, Content-Length, Transfer-Encoding, Expect,
    // Authorization, X-HTTP-Method-Override, Origin, Referer, Sec-Fetch-Site); the first of each
    // name, its value cut after its room (RequestParser.cpp) as sent.
    std::vector<Header> headers;

    // The value of the first header of that name (compared without regard to ASCII case), or
    // nullptr.
    const std::string* header(std::string_view name) const;
    // The same header whole, to see whether its value was cut; nullptr when there is none.
    const Header* find(std::string_view name) const;
};

// ASCII case-insensitive equality, as HTTP compares names and tokens.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vistrel::http
