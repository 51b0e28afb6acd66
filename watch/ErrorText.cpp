#include "watch/ErrorText.h"

#include <cerrno>
#include <new>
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

int ErrorCodeOf(const std::exception& failure) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
        return system->code().value();
    }
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        return ENOMEM;
    }
    return 0;
}

}  // namespace vistrel::watch
