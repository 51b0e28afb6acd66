#pragma once

#include <string>
#include <string_view>

namespace vistrel::http {

// Reads the transfer codings of a Transfer-Encoding value that arrives in pieces (its first line,
// then each continuation line), holding only the token in progress: a value folded over many
// lines costs no memory. identity and chunked are understood, anything else is not.
class TransferCodingReader {
  public:
    // The next octets of the value, exactly as they join the earlier ones.
    void feed(std::string_view text);

    // After the last piece.
    bool understood() const;
    bool chunked() const;

  private:
    enum class Token { Empty, Identity, Chunked, Other };

    Token current() const;
    void endToken();

    // The token since the last comma without its surrounding blanks, blanks inside it shown as one;
    // it stops growing past the longest understood token, as nothing longer can become one.
    std::string token_;
    bool blankPending_ = false;  // blanks followed token_: inside it if more comes before a comma
    bool understood_ = true;     // every ended token
    bool chunked_ = false;       // some ended token
};

}  // namespace vistrel::http
