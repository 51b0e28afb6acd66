#pragma once

#include <string>

namespace vistrel::http::test {

// The answer with the Date header's value replaced by "*" once its form has been checked.
std::string withoutDate(std::string answer);

}  // namespace vistrel::http::test
