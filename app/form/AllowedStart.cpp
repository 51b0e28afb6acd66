// A start on a folder outside the allowed ones changes nothing: the running watch, both lists and
// the timer stay as they were.
#include <string>

#include "app/form/UnitMain.h"
#include "app/form/UserTexts.h"

namespace vistrel::app {

TCommandAnswer TfrmMain::RefusedStart(const std::string& folder) {
    Log("refused to watch " + folder + ": not an allowed folder");
    const std::string notice = texts::kWatchRefused + folder;
    return {http::Answer::statusOnly(403), [this, notice] {
                ShowNotice(texts::kNoticeTitle, notice);
            }};
}

}  // namespace vistrel::app
