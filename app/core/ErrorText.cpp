#include "app/core/ErrorText.h"

namespace vistrel::app {

std::string StandardErrorText(std::string message) {
    // The last octet of a non-ASCII character in UTF-8 is at least 0x80, so the last octet alone
    // decides.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        message += '.';
    }
    return message;
}

}  // namespace vistrel::app
