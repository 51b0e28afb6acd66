#include "watch/ErrorText.h"

#include <system_error>

namespace vistrel::watch {

std::string TrimErrorText(std::string text) {
    while (!text.empty()) {
        const char last = text.back();
        if (last != ' ' && last != '\t' && last != '\r' && last != '\n' && last != '.') {
            break;
        }
        text.pop_back();
    }
    return text;
}

std::string SystemErrorText(int error) {
    return TrimErrorText(std::error_code(error, std::generic_category()).message());
}

}  // namespace vistrel::watch
