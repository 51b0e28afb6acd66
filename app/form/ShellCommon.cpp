#include "app/form/ShellCommon.h"

#include "app/core/ErrorText.h"
#include "app/form/ErrorReport.h"
#include "app/form/UserTexts.h"
#include "platform/text/Utf8.h"

namespace vistrel::app {

std::string CutToUtf16Units(std::string_view text, std::size_t maxUnits) {
    std::string cut;
    std::size_t units = 0;
    for (const char32_t codePoint : text::decodeUtf8(text)) {
        units += codePoint > 0xFFFF ? 2 : 1;
        if (units > maxUnits) {
            break;
        }
        text::appendUtf8(cut, codePoint);
    }
    return cut;
}

TShownText TrayNotice(std::string_view title, std::string_view text) {
    return {CutToUtf16Units(title, kNoticeTitleUnits), CutToUtf16Units(text, kNoticeTextUnits)};
}

TShownText StandardErrorBox(const std::string& message) {
    return {texts::kApplicationTitle, StandardErrorText(message)};
}

void RunGuarded(const std::function<void()>& work,
                const std::function<void(const TShownText& box)>& showBox) noexcept {
    try {
        work();
    } catch (...) {
        try {
            showBox(StandardErrorBox(CurrentExceptionText()));
        } catch (...) {
            // Nothing left to report with; the event loop must go on.
        }
    }
}

}  // namespace vistrel::app
