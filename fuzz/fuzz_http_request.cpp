// Feeds raw octets to the request parser in pieces whose sizes come from the input, and checks
// that it consumes only what it was given, ends for good, and hands on well-formed text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http/Limits.h"
#include "platform/http/RequestParser.h"
#include "platform/text/Utf8.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool isValidUtf8(std::string_view text) {
    return vistrel::text::toValidUtf8(text) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vistrel::http::RequestParser;
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = data[0] == 0 ? size : data[0];
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    RequestParser parser;
    RequestParser::Outcome outcome = RequestParser::Outcome::NeedMore;
    while (!input.empty()) {
        std::string_view chunk = input.substr(0, piece);
        input.remove_prefix(chunk.size());
        while (!chunk.empty()) {
            const auto step = parser.feed(chunk);
            require(step.consumed <= chunk.size());
            chunk.remove_prefix(step.consumed);
            outcome = step.outcome;
            if (outcome == RequestParser::Outcome::NeedMore) {
                require(chunk.empty());
            } else if (outcome != RequestParser::Outcome::SendContinue) {
                break;
            }
        }
        if (outcome != RequestParser::Outcome::NeedMore &&
            outcome != RequestParser::Outcome::SendContinue) {
            break;
        }
    }

    switch (outcome) {
        case RequestParser::Outcome::Complete: {
            const auto& request = parser.request();
            require(request.uri.find('?') == std::string::npos);
            require(isValidUtf8(request.method) && isValidUtf8(request.uri) &&
                    isValidUtf8(request.query) && isValidUtf8(request.version));
            require(request.head == (request.method == "HEAD"));
            // Kept headers stay within their budget (an octet read as U+FFFD takes three).
            std::size_t kept = 0;
            for (const auto& header : request.headers) {
                require(isValidUtf8(header.value));
                require(request.find(header.name) != nullptr);
                kept += header.value.size();
            }
            require(kept <= 3 * vistrel::http::kKeptHeaderBudget);
            break;
        }
        case RequestParser::Outcome::Refuse: {
            const int status = parser.refusalStatus();
            require(status == 400 || status == 411 || status == 417);
            break;
        }
        case RequestParser::Outcome::Close:
            require(!parser.closeReason().empty());
            break;
        default:
            return 0;
    }
    // Once ended, the parser stays ended and takes nothing more.
    const auto again = parser.feed("GET / HTTP/1.0\r\n\r\n");
    require(again.outcome == outcome && again.consumed == 0);
    return 0;
}
