#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/Request.h"
#include "platform/http/TransferCoding.h"

namespace vistrel::http {

// Reads one request from the octets of a connection, fed in pieces as they arrive. Pure: no
// sockets, no clock, so tests and the fuzzer drive it directly. It holds the line being read, the
// request line and the few headers the server acts on, each cut at its own room (together at most
// kKeptHeaderBudget), so a head of any number of lines costs little; other header lines go as they
// are read. The body (given length or chunked) is read and dropped.
class RequestParser {
  public:
    enum class Outcome {
        NeedMore,      // every octet fed was consumed; feed more
        SendContinue,  // headers accepted, the client waits for "100 Continue" before its body
        Complete,      // the request and its body have been read; see request()
        Refuse,        // answer with refusalStatus() and close
        Close,         // close without an answer; see closeReason()
    };

    struct Step {
        Outcome outcome;
        std::size_t consumed;  // octets of the input used before this outcome
    };

    // Consumes octets up to the next outcome other than NeedMore. After Complete, Refuse or Close
    // the parser consumes nothing more and repeats that outcome.
    Step feed(std::string_view octets);

    const Request& request() const { return request_; }
    int refusalStatus() const { return refusalStatus_; }
    const std::string& closeReason() const { return closeReason_; }
    // Octets of memory the parser holds now (the capacity of what it keeps), so that tests can
    // see what a request that never ends costs.
    std::size_t retainedOctets() const;

  private:
    enum class State {
        RequestLine,
        Headers,
        Body,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailer,
        Done,
    };

    enum class LineResult { Incomplete, Ready, TooLong };

    static constexpr std::size_t kNotFolding = static_cast<std::size_t>(-1);

    Step feedSome(std::string_view octets);
    LineResult takeLine(std::string_view octets, std::size_t& pos);
    Outcome onRequestLine();
    Outcome onHeaderLine();
    Outcome onHeadersEnd();
    // Appends to the value of the kept header that the last header line started.
    void appendToKept(std::string_view text);
    Outcome onChunkSizeLine();
    Outcome close(std::string reason);
    Outcome refuse(int status);
    Outcome finish(Outcome outcome);

    State state_ = State::RequestLine;
    Outcome finished_ = Outcome::NeedMore;  // the outcome that ended the request, once Done
    std::string line_;                      // the line being read, without its LF once complete
    std::size_t headerLines_ = 0;
    bool sawHeaderLine_ = false;  // a continuation line before any header line starts a header
    std::size_t folding_ = kNotFolding;    // the kept header continuation lines extend, if any
    std::size_t foldingRoom_ = 0;          // the octets that header keeps
    TransferCodingReader transferCoding_;  // the first Transfer-Encoding header's value
    std::size_t trailerLines_ = 0;
    std::uint64_t bodyLeft_ = 0;
    bool expectContinue_ = false;
    Request request_;
    int refusalStatus_ = 0;
    std::string closeReason_;
};

}  // namespace vistrel::http
