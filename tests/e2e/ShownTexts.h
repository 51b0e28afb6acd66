#pragma once

// The texts the program shows, as the tests expect to read them on its standard error: written
// out here rather than taken from the program, so that a changed text fails the tests.
#include <string>

namespace vistrel::e2e {

// Captions.
inline constexpr char kNotice[] = "提示";
inline constexpr char kError[] = "错误";

// Notices.
inline const std::string kStarted = "Vistrel已启动";
inline const std::string kWatchStarted = "开始监视本地文件夹：";  // + folder
inline const std::string kWatchRefused = "拒绝监视本地文件夹：";  // + folder
inline const std::string kWatchStopped = "停止监视本地文件夹";
inline const std::string kWatchEnded = "已停止监视本地文件夹：";  // + folder
inline const std::string kPhotoFound = "发现新图片";
inline const std::string kPhotoOutside = "图片不在允许的文件夹中，已跳过：";  // + file
inline const std::string kPhotoConverted = "图片已压缩";
inline const std::string kPhotoSent = "图片已传送";

// Boxes.
inline const std::string kCannotStart =
    "无法启动Vistrel，请确认是否已经在后台运行。如果仍然无法启动，请尝试重启电脑。";
inline const std::string kCannotCreateTempFiles =
    "无法创建临时文件，请确保当前文件夹可以写入文件。";

}  // namespace vistrel::e2e
