#include "platform/http/OriginPolicy.h"

#include <utility>

namespace vistrel::http {

OriginPolicy::OriginPolicy(std::vector<std::string> allowed) : allowed_(std::move(allowed)) {}

OriginPolicy::Verdict OriginPolicy::judge(const Request& request) const {
    if (allowed_.empty()) {
        return {false, "*", false};
    }
    const std::string* origin = request.header("Origin");
    if (origin == nullptr) {
        return {false, {}, true};
    }
    for (const std::string& allowed : allowed_) {
        if (equalsIgnoringCase(allowed, *origin)) {
            return {false, *origin, true};
        }
    }
    return {true, {}, true};
}

}  // namespace vistrel::http
