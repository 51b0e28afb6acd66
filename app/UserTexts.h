#pragma once

// Every text the person at the camera sees, spelt exactly as shown: notices, boxes, the tray menu
// and the About window. Texts that name a folder or a file are followed by it.
#include <QString>

#include "Version.h"

namespace vistrel::app::texts {

// The caption of the standard error box and the tray icon's tooltip.
inline constexpr char kApplicationTitle[] = "Vistrel " VISTREL_VERSION;

// Captions.
inline const QString kNoticeTitle = QStringLiteral("提示");
inline const QString kErrorCaption = QStringLiteral("错误");

// Notices.
inline const QString kStarted = QStringLiteral("Vistrel已启动");
inline const QString kWatchStarted = QStringLiteral("开始监视本地文件夹：");  // + folder
inline const QString kWatchRefused = QStringLiteral("拒绝监视本地文件夹：");  // + folder
inline const QString kWatchStopped = QStringLiteral("停止监视本地文件夹");
inline const QString kWatchEnded = QStringLiteral("已停止监视本地文件夹：");  // + folder
inline const QString kFolderGone = QStringLiteral("监视的文件夹已不存在：");  // + folder
inline const QString kPhotoFound = QStringLiteral("发现新图片");
inline const QString kPhotoOutside = QStringLiteral("图片不在允许的文件夹中，已跳过：");  // + file
inline const QString kWaitingForWriter = QStringLiteral("正在等待文件写完：");            // + file
inline const QString kPhotoConverted = QStringLiteral("图片已压缩");
inline const QString kPhotoSent = QStringLiteral("图片已传送");

// Boxes.
inline const QString kCannotStart =
    QStringLiteral("无法启动Vistrel，请确认是否已经在后台运行。如果仍然无法启动，请尝试重启电脑。");
inline const QString kCannotCreateTempFiles =
    QStringLiteral("无法创建临时文件，请确保当前文件夹可以写入文件。");
inline const QString kCannotWatchBefore = QStringLiteral("无法监控本地文件夹：");  // + folder +
inline const QString kCannotWatchAfter = QStringLiteral("，请确认相机配置。");
inline const QString kConfirmExit = QStringLiteral("确定退出Vistrel吗？");

// The tray menu.
inline const QString kMenuAbout = QStringLiteral("关于...");
inline const QString kMenuExit = QStringLiteral("退出");

// The About window.
inline const QString kAboutCaption = QStringLiteral("关于");
inline const QString kAboutName = QStringLiteral("Vistrel");
inline const QString kAboutVersion = QStringLiteral(VISTREL_VERSION "版本");
inline const QString kAboutDescription =
    QStringLiteral("配合 Orvalis 系统使用，获取眼底相机照片。");
inline const QString kAboutCopyright = QStringLiteral("© 2026 Vistrel developers");
inline const QString kAboutOk = QStringLiteral("确定");
inline const QString kAboutLink = QStringLiteral("访问产品主页");
inline const QString kHomePage = QStringLiteral("https://vistrel.example/");

}  // namespace vistrel::app::texts
