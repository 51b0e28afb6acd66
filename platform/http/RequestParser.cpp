#include "platform/http/RequestParser.h"

#include <algorithm>
#include <array>

#include "platform/http/Limits.h"
#include "platform/text/HexDigit.h"

namespace vistrel::http {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Lines are read as ASCII: an octet above 0x7F becomes U+FFFD, so that everything handed on is
// well-formed UTF-8.
std::string readAsAscii(std::string_view line) {
    std::string text;
    text.reserve(line.size());
    for (const char c : line) {
        if (static_cast<unsigned char>(c) > 0x7F) {
            text.append(kReplacementUtf8);
        } else {
            text.push_back(c);
        }
    }
    return text;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// The headers the server acts on, each with the octets kept of its value. Every other header line
// is checked against the limits and let go as it is read. A value past its room decides as its cut
// does: a Content-Length, Expect or X-HTTP-Method-Override that long is no number, no
// "100-continue" and no known method either way; Authorization counts by its scheme alone;
// Transfer-Encoding is read whole as it arrives; and a cut Host, Origin or Referer matches nothing
// (Header::cut).
struct KeptHeader {
    std::string_view name;
    std::size_t room;
};

constexpr std::size_t kShortValue = 64;  // a number, a token or a scheme with room to spare

constexpr std::array<KeptHeader, 9> kKeptHeaders{{
    {"Host", 512},  // a name has at most 253 octets, then a port
    {"Content-Length", kShortValue},
    {"Transfer-Encoding", kShortValue},
    {"Expect", kShortValue},
    {"Authorization", kShortValue},
    {"X-HTTP-Method-Override", kShortValue},
    {"Origin", 512},  // a scheme, a name and a port
    // Browsers send at most 4096 octets of it (past that, the origin alone); only its origin
    // counts.
    {"Referer", 4096},
    {"Sec-Fetch-Site", kShortValue},
}};

constexpr std::size_t keptRoomTotal() {
    std::size_t total = 0;
    for (const KeptHeader& kept : kKeptHeaders) {
        total += kept.room;
    }
    return total;
}
static_assert(keptRoomTotal() <= kKeptHeaderBudget);
static_assert(std::all_of(kKeptHeaders.begin(), kKeptHeaders.end(), [](const KeptHeader& kept) {
    return kept.room <= kMaxKeptValueLength;
}));

// The room of a kept header, or 0 for a header that is not kept.
std::size_t keptRoom(std::string_view name) {
    for (const KeptHeader& kept : kKeptHeaders) {
        if (equalsIgnoringCase(name, kept.name)) {
            return kept.room;
        }
    }
    return 0;
}

bool readContentLength(std::string_view value, std::uint64_t& length) {
    value = trimBlanks(value);
    if (value.empty() || value.size() > kMaxContentLengthDigits) {
        return false;
    }
    length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return false;
        }
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

}  // namespace

RequestParser::Step RequestParser::feed(std::string_view octets) {
    const Step step = feedSome(octets);
    if (line_.empty() && line_.capacity() > kSmallLine) {
        // A head that stops after long lines must not hold a buffer for them.
        std::string().swap(line_);
    }
    return step;
}

RequestParser::Step RequestParser::feedSome(std::string_view octets) {
    std::size_t pos = 0;
    for (;;) {
        switch (state_) {
            case State::Done:
                return {finished_, 0};
            case State::Body:
            case State::ChunkData: {
                if (bodyLeft_ > 0) {
                    if (pos == octets.size()) {
                        return {Outcome::NeedMore, pos};
                    }
                    const std::uint64_t take =
                        std::min<std::uint64_t>(bodyLeft_, octets.size() - pos);
                    pos += static_cast<std::size_t>(take);
                    bodyLeft_ -= take;
                    if (bodyLeft_ > 0) {
                        return {Outcome::NeedMore, pos};
                    }
                }
                if (state_ == State::ChunkData) {
                    state_ = State::ChunkEnd;
                    break;
                }
                return {finish(Outcome::Complete), pos};
            }
            default: {
                const LineResult line = takeLine(octets, pos);
                if (line == LineResult::Incomplete) {
                    return {Outcome::NeedMore, pos};
                }
                Outcome outcome = Outcome::NeedMore;
                if (line == LineResult::TooLong) {
                    outcome = close("line longer than the limit");
                } else if (state_ == State::RequestLine) {
                    outcome = onRequestLine();
                } else if (state_ == State::Headers) {
                    outcome = onHeaderLine();
                } else if (state_ == State::ChunkSize) {
                    outcome = onChunkSizeLine();
                } else if (state_ == State::ChunkEnd) {
                    outcome = line_.empty() ? (state_ = State::ChunkSize, Outcome::NeedMore)
                                            : close("chunk data longer than its size");
                } else if (line_.empty()) {  // the trailer's end
                    outcome = finish(Outcome::Complete);
                } else if (++trailerLines_ > kMaxHeaderLines) {
                    outcome = close("too many trailer lines");
                }
                line_.clear();
                if (outcome != Outcome::NeedMore) {
                    return {outcome, pos};
                }
                break;
            }
        }
    }
}

std::size_t RequestParser::retainedOctets() const {
    std::size_t octets = line_.capacity() + closeReason_.capacity() + request_.method.capacity() +
                         request_.uri.capacity() + request_.query.capacity() +
                         request_.version.capacity() + request_.headers.capacity() * sizeof(Header);
    for (const Header& header : request_.headers) {
        octets += header.name.capacity() + header.value.capacity();
    }
    return octets;
}

RequestParser::LineResult RequestParser::takeLine(std::string_view octets, std::size_t& pos) {
    const std::size_t lf = octets.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? octets.size() : lf;
    // One octet over the limit is allowed while the line is open: it may be the CR of CR LF.
    const std::size_t room = kMaxLineLength + 1 - line_.size();
    if (end - pos > room) {
        pos = end;
        return LineResult::TooLong;
    }
    const std::size_t needed = line_.size() + (end - pos);
    if (needed > line_.capacity() && needed > kSmallLine) {
        // Once at a line's longest, at once, rather than doubling past it.
        line_.reserve(kMaxLineLength + 1);
    }
    line_.append(octets.substr(pos, end - pos));
    pos = end;
    if (lf == std::string_view::npos) {
        return LineResult::Incomplete;
    }
    ++pos;
    if (!line_.empty() && line_.back() == '\r') {
        line_.pop_back();
    }
    return line_.size() > kMaxLineLength ? LineResult::TooLong : LineResult::Ready;
}

RequestParser::Outcome RequestParser::onRequestLine() {
    const std::string text = readAsAscii(line_);
    const std::size_t first = text.find(' ');
    if (first == std::string::npos) {
        return close("request line without a blank");
    }
    const std::size_t last = text.rfind(' ');
    request_.method = upperAscii(std::string_view(text).substr(0, first));
    std::string target;
    if (last == first) {  // no protocol named
        target = text.substr(first + 1);
    } else {
        target = text.substr(first + 1, last - first - 1);
        request_.version = text.substr(last + 1);
    }
    const std::size_t question = target.find('?');
    if (question == std::string::npos) {
        request_.uri = std::move(target);
    } else {
        request_.uri = target.substr(0, question);
        request_.query = target.substr(question + 1);
    }
    state_ = State::Headers;
    return Outcome::NeedMore;
}

RequestParser::Outcome RequestParser::onHeaderLine() {
    if (line_.empty()) {
        return onHeadersEnd();
    }
    if (++headerLines_ > kMaxHeaderLines) {
        return close("too many header lines");
    }
    const std::string_view line = line_;
    if ((line.front() == ' ' || line.front() == '\t') && sawHeaderLine_) {
        const std::string_view more = trimBlanks(line);
        if (folding_ != kNotFolding && !more.empty()) {
            if (!request_.headers[folding_].value.empty()) {
                appendToKept(" ");
            }
            appendToKept(more);
        }
        return Outcome::NeedMore;
    }
    sawHeaderLine_ = true;
    folding_ = kNotFolding;
    const std::size_t colon = line.find(':');
    const std::string_view name = trimBlanks(line.substr(0, colon));
    // Only the first header of a name counts (Request::header), so later ones are let go too.
    const std::size_t room = keptRoom(name);
    if (room == 0 || request_.header(name) != nullptr) {
        return Outcome::NeedMore;
    }
    request_.headers.push_back(Header{std::string(name), {}, false});
    folding_ = request_.headers.size() - 1;
    foldingRoom_ = room;
    if (colon != std::string_view::npos) {
        appendToKept(trimBlanks(line.substr(colon + 1)));
    }
    return Outcome::NeedMore;
}

void RequestParser::appendToKept(std::string_view text) {
    Header& header = request_.headers[folding_];
    if (equalsIgnoringCase(header.name, "Transfer-Encoding")) {
        transferCoding_.feed(text);
    }
    const std::size_t room = foldingRoom_ - std::min(foldingRoom_, header.value.size());
    if (text.size() > room) {
        header.cut = true;
    }
    header.value.append(text.substr(0, room));
}

RequestParser::Outcome RequestParser::onHeadersEnd() {
    // Values are kept as raw octets while they grow, so that a cut never splits a character.
    for (Header& header : request_.headers) {
        header.value = readAsAscii(header.value);
    }
    if (const std::string* authorization = request_.header("Authorization")) {
        const std::string_view scheme =
            std::string_view(*authorization).substr(0, authorization->find(' '));
        if (!equalsIgnoringCase(scheme, "Basic")) {
            return close("authorization scheme other than Basic");
        }
    }
    if (equalsIgnoringCase(request_.version, "HTTP/1.1") && request_.header("Host") == nullptr) {
        return refuse(400);
    }
    // Read as the value came, so that the decision holds for the whole value even when what is
    // kept of it was cut.
    if (request_.header("Transfer-Encoding") != nullptr && !transferCoding_.understood()) {
        return refuse(400);
    }
    if (const std::string* expect = request_.header("Expect")) {
        if (!equalsIgnoringCase(*expect, "100-continue")) {
            return refuse(417);
        }
        expectContinue_ = true;
    }
    bool hasBody = false;
    if (transferCoding_.chunked()) {
        hasBody = true;
        state_ = State::ChunkSize;
    } else if (const std::string* contentLength = request_.header("Content-Length")) {
        if (!readContentLength(*contentLength, bodyLeft_)) {
            return refuse(400);
        }
        hasBody = bodyLeft_ > 0;
        state_ = State::Body;
    } else if (request_.method == "POST" || request_.method == "PUT") {
        return refuse(411);
    } else {
        state_ = State::Body;  // bodyLeft_ is 0
    }

    if (const std::string* override = request_.header("X-HTTP-Method-Override");
        override != nullptr && !override->empty()) {
        request_.method = upperAscii(*override);
    }
    request_.head = request_.method == "HEAD";

    if (!hasBody) {
        return finish(Outcome::Complete);
    }
    return expectContinue_ ? Outcome::SendContinue : Outcome::NeedMore;
}

RequestParser::Outcome RequestParser::onChunkSizeLine() {
    std::string_view size = trimBlanks(std::string_view(line_).substr(0, line_.find(';')));
    if (size.empty() || size.size() > kMaxChunkSizeDigits) {
        return close("unreadable chunk size");
    }
    std::uint64_t value = 0;
    for (const char c : size) {
        const int digit = text::hexDigitValue(c);
        if (digit < 0) {
            return close("unreadable chunk size");
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    bodyLeft_ = value;
    state_ = value == 0 ? State::Trailer : State::ChunkData;
    return Outcome::NeedMore;
}

RequestParser::Outcome RequestParser::close(std::string reason) {
    closeReason_ = std::move(reason);
    return finish(Outcome::Close);
}

RequestParser::Outcome RequestParser::refuse(int status) {
    refusalStatus_ = status;
    return finish(Outcome::Refuse);
}

RequestParser::Outcome RequestParser::finish(Outcome outcome) {
    state_ = State::Done;
    finished_ = outcome;
    return outcome;
}

}  // namespace vistrel::http
