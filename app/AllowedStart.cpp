// A start on a folder outside the allowed ones changes nothing: the running watch, both lists and
// the timer stay as they were.
#include <string>

#include "UnitMain.h"
#include "UserMessages.h"
#include "UserTexts.h"

namespace vistrel::app {

TCommandAnswer TfrmMain::RefusedStart(const std::string& folder) {
    WriteErrorLine("refused to watch " + folder + ": not an allowed folder");
    const QString notice = texts::kWatchRefused + QString::fromStdString(folder);
    return {http::Answer::statusOnly(403), [this, notice] {
                ShowNotice(texts::kNoticeTitle, notice);
            }};
}

}  // namespace vistrel::app
