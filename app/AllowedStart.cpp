// A start on a folder outside the allowed ones changes nothing: the running watch, both lists and
// the timer stay as they were.
#include <cstdio>
#include <string>

#include "UnitMain.h"

namespace vistrel::app {

TCommandAnswer TfrmMain::RefusedStart(const std::string& folder) {
    const std::string line = "Vistrel: refused to watch " + folder + ": not an allowed folder\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    const QString notice = QStringLiteral("拒绝监视本地文件夹：") + QString::fromStdString(folder);
    return {http::Answer::statusOnly(403),
            [this, notice] { ShowNotice(QStringLiteral("提示"), notice); }};
}

}  // namespace vistrel::app
