#include "UserMessages.h"

#include "app/core/LogText.h"
#include "app/form/ShellCommon.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QMessageBox>

#include <atomic>
#include <cstdio>
#include <vector>

namespace vistrel::app {

namespace {

std::atomic<bool> headless{false};

// The boxes being shown, innermost last. UI thread only.
std::vector<QMessageBox*> shownBoxes;

// Shows box modally and returns its result; CloseShownBoxes can end it meanwhile.
int ExecTracked(QMessageBox& box) {
    shownBoxes.push_back(&box);
    struct TUntrack {
        QMessageBox* box;
        ~TUntrack() { std::erase(shownBoxes, box); }
    } untrack{&box};
    return box.exec();
}

}  // namespace

bool PlatformHasNoDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void SetHeadless(bool value) {
    headless = value;
}

bool IsHeadless() {
    return headless;
}

void WriteConsoleLine(const QString& title, const QString& text) {
    const QString prefix =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
        QStringLiteral(" [") + title + QStringLiteral("] ");
    // Texts may carry a folder name a web page sent, control characters and all.
    const std::string line = EscapeControls((prefix + text).toUtf8().toStdString()) + "\n";
    // One write per line, so that lines from other writers do not interleave inside it.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void ShowErrorBox(const QString& caption, const QString& text) {
    if (IsHeadless()) {
        WriteConsoleLine(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    ExecTracked(box);
}

bool AskOkCancel(const QString& caption, const QString& text) {
    if (IsHeadless()) {
        WriteConsoleLine(caption, text);
        return true;
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    return ExecTracked(box) == QMessageBox::Ok;
}

void CloseShownBoxes() {
    for (auto box = shownBoxes.rbegin(); box != shownBoxes.rend(); ++box) {
        (*box)->done(QMessageBox::Ok);
    }
}

void RunGuarded(const std::function<void()>& work) noexcept {
    RunGuarded(work, [](const TShownText& box) {
        ShowErrorBox(QString::fromUtf8(box.caption), QString::fromUtf8(box.text));
    });
}

}  // namespace vistrel::app
