#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QSystemTrayIcon>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "TerminationSignals.h"
#include "UnitMain.h"
#include "UserMessages.h"

namespace vistrel::app {
namespace {

TEST(StartTest, PutsTheApplicationIconIntoTheWindowAndTitlesTheTrayIcon) {
    SetHeadless(true);
    TfrmMain form;
    form.FormCreate();
    ASSERT_TRUE(form.Started());
    const auto* imgIcon = form.findChild<QLabel*>(QStringLiteral("imgIcon"));
    ASSERT_NE(imgIcon, nullptr);
    EXPECT_EQ(imgIcon->pixmap().deviceIndependentSize().toSize(), QSize(32, 32));
    const auto* trayIcon = form.findChild<QSystemTrayIcon*>(QStringLiteral("trayIcon"));
    ASSERT_NE(trayIcon, nullptr);
    EXPECT_EQ(trayIcon->toolTip(), QStringLiteral("Vistrel 3.0"));
    EXPECT_FALSE(trayIcon->icon().isNull());
    // Headless there is nothing to show it on.
    EXPECT_FALSE(trayIcon->isVisible());
}

// The "Sig...:" line of a /proc status text as a bit set (bit n - 1 for signal n).
unsigned long long SignalLine(const std::string& status, const std::string& name) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(name + ":")) {
            return std::stoull(line.substr(name.size() + 1), nullptr, 16);
        }
    }
    throw std::runtime_error("no " + name + " in " + status);
}

// Qt starts a link's opener the way QProcess::startDetached does, so a child started that way
// shows what a browser opened from the About window would inherit.
TEST(ChildProcessTest, StartsWithNoSignalBlockedAndPipeAndIoAtDefault) {
    sigset_t maskBefore;
    pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
    const auto pipeBefore = std::signal(SIGPIPE, SIG_IGN);
    const auto ioBefore = std::signal(SIGIO, SIG_IGN);
    TTerminationSignals::BlockInThisThread();

    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("vistrel-child-" + std::to_string(::getpid()));
    std::filesystem::remove(out);
    const bool started = QProcess::startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("cat /proc/self/status > \"$1.part\" && mv \"$1.part\" \"$1\""),
         QStringLiteral("sh"), QString::fromStdString(out.string())});

    pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
    std::signal(SIGPIPE, pipeBefore);
    std::signal(SIGIO, ioBefore);
    ASSERT_TRUE(started);
    // A bound on waiting for the child, not a measure of anything.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(out));
    std::ifstream file(out);
    const std::string status{std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>()};
    std::filesystem::remove(out);

    EXPECT_EQ(SignalLine(status, "SigBlk"), 0U) << status;
    const unsigned long long pipeAndIo = (1ULL << (SIGPIPE - 1)) | (1ULL << (SIGIO - 1));
    EXPECT_EQ(SignalLine(status, "SigIgn") & pipeAndIo, 0U) << status;
}

}  // namespace
}  // namespace vistrel::app
