#pragma once

// Every text the person at the camera sees, spelt exactly as shown: notices, boxes, the tray menu
// and the About window. UTF-8. Texts that name a folder or a file are followed by it.
#include "Version.h"

namespace vistrel::app::texts {

// The caption of the standard error box and the tray icon's tooltip.
inline constexpr char kApplicationTitle[] = "Vistrel " VISTREL_VERSION;

// Captions.
inline constexpr char kNoticeTitle[] = "提示";
inline constexpr char kErrorCaption[] = "错误";

// Notices.
inline constexpr char kStarted[] = "Vistrel已启动";
inline constexpr char kWatchStarted[] = "开始监视本地文件夹：";  // + folder
inline constexpr char kWatchRefused[] = "拒绝监视本地文件夹：";  // + folder
inline constexpr char kWatchStopped[] = "停止监视本地文件夹";
inline constexpr char kWatchEnded[] = "已停止监视本地文件夹：";  // + folder
inline constexpr char kFolderGone[] = "监视的文件夹已不存在：";  // + folder
inline constexpr char kPhotoFound[] = "发现新图片";
inline constexpr char kPhotoOutside[] = "图片不在允许的文件夹中，已跳过：";  // + file
inline constexpr char kWaitingForWriter[] = "正在等待文件写完：";            // + file
inline constexpr char kPhotoConverted[] = "图片已压缩";
inline constexpr char kPhotoSent[] = "图片已传送";
inline constexpr char kWorkingFolderTaken[] =
    "工作文件夹被其他用户占用，图片暂不处理：";  // + folder

// Boxes.
inline constexpr char kCannotStart[] =
    "无法启动Vistrel，请确认是否已经在后台运行。如果仍然无法启动，请尝试重启电脑。";
inline constexpr char kCannotCreateTempFiles[] = "无法创建临时文件，请确保当前文件夹可以写入文件。";
inline constexpr char kUnsafeWorkingFolder[] =
    "临时文件夹可能被其他用户更改，Vistrel未启动：";                  // + why
inline constexpr char kCannotWatchBefore[] = "无法监控本地文件夹：";  // + folder +
inline constexpr char kCannotWatchAfter[] = "，请确认相机配置。";
inline constexpr char kConfirmExit[] = "确定退出Vistrel吗？";

// The tray menu.
inline constexpr char kMenuAbout[] = "关于...";
inline constexpr char kMenuExit[] = "退出";

// The About window.
inline constexpr char kAboutCaption[] = "关于";
inline constexpr char kAboutName[] = "Vistrel";
inline constexpr char kAboutVersion[] = VISTREL_VERSION "版本";
inline constexpr char kAboutDescription[] = "配合 Orvalis 系统使用，获取眼底相机照片。";
inline constexpr char kAboutCopyright[] = "© 2026 Vistrel developers";
inline constexpr char kAboutOk[] = "确定";
inline constexpr char kAboutLink[] = "访问产品主页";
inline constexpr char kHomePage[] = "https://vistrel.example/";

}  // namespace vistrel::app::texts
