#include "platform/http/TransferCoding.h"

#include "platform/http/Request.h"

namespace vistrel::http {

namespace {

constexpr std::size_t kLongestCoding = 8;  // "identity"

}  // namespace

void TransferCodingReader::feed(std::string_view text) {
    for (const char c : text) {
        if (c == ',') {
            endToken();
        } else if (c == ' ' || c == '\t') {
            blankPending_ = !token_.empty();
        } else if (token_.size() <= kLongestCoding) {
            if (blankPending_) {
                token_.push_back(' ');
                blankPending_ = false;
            }
            token_.push_back(c);
        }
    }
}

TransferCodingReader::Token TransferCodingReader::current() const {
    if (token_.empty()) {
        return Token::Empty;
    }
    if (equalsIgnoringCase(token_, "identity")) {
        return Token::Identity;
    }
    return equalsIgnoringCase(token_, "chunked") ? Token::Chunked : Token::Other;
}

void TransferCodingReader::endToken() {
    const Token token = current();
    understood_ = understood_ && token != Token::Other;
    chunked_ = chunked_ || token == Token::Chunked;
    token_.clear();
    blankPending_ = false;
}

bool TransferCodingReader::understood() const {
    return understood_ && current() != Token::Other;
}

bool TransferCodingReader::chunked() const {
    return chunked_ || current() == Token::Chunked;
}

}  // namespace vistrel::http
