#include "AnswerText.h"

#include <regex>

namespace vistrel::http::test {

std::string withoutDate(std::string answer) {
    static const std::regex date(
        "\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} "
        "GMT\r\n");
    return std::regex_replace(answer, date, "\r\nDate: *\r\n",
                              std::regex_constants::format_first_only);
}

}  // namespace vistrel::http::test
