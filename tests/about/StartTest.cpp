#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FormWindow.h"
#include "TerminationSignals.h"
#include "UserMessages.h"
#include "Version.h"
#include "platform/http/OpenFileLimit.h"

namespace vistrel::app {
namespace {

TEST(StartTest, PutsTheApplicationIconIntoTheWindowAndTitlesTheTrayIcon) {
    SetHeadless(true);
    TFormWindow form;
    form.FormCreate();
    ASSERT_TRUE(form.Started());
    const auto* imgIcon = form.findChild<QLabel*>(QStringLiteral("imgIcon"));
    ASSERT_NE(imgIcon, nullptr);
    EXPECT_EQ(imgIcon->pixmap().deviceIndependentSize().toSize(), QSize(32, 32));
    const auto* trayIcon = form.findChild<QSystemTrayIcon*>(QStringLiteral("trayIcon"));
    ASSERT_NE(trayIcon, nullptr);
    EXPECT_EQ(trayIcon->toolTip(), QStringLiteral("Vistrel " VISTREL_VERSION));
    EXPECT_FALSE(trayIcon->icon().isNull());
    // Headless there is nothing to show it on.
    EXPECT_FALSE(trayIcon->isVisible());
}

// Holds a port, as a copy of the program already running would.
class TPortHolder {
  public:
    explicit TPortHolder(unsigned short port)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 1) == 0;
    }
    ~TPortHolder() { ::close(fd_); }
    TPortHolder(const TPortHolder&) = delete;
    TPortHolder& operator=(const TPortHolder&) = delete;
    bool Bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

// The box of a failed start runs before the event loop: a termination signal must still close it
// and let the program end, instead of waiting for someone to press OK.
TEST(StartTest, TerminationSignalClosesTheBoxOfAFailedStart) {
    TPortHolder port(settings::kDefaultPort);
    ASSERT_TRUE(port.Bound());
    sigset_t maskBefore;
    pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
    TTerminationSignals::BlockInThisThread();
    SetHeadless(false);

    int received = 0;
    TTerminationSignals endSignals([&received] {
        ++received;
        CloseShownBoxes();
    });
    QObject scope;
    bool boxSeen = false;
    QTimer::singleShot(0, &scope, [&boxSeen] {
        boxSeen = QApplication::activeModalWidget() != nullptr;
        pthread_kill(pthread_self(), SIGTERM);
    });
    // Only against a hang of the test: a box still up by now has ignored the signal.
    bool leftOpen = false;
    QTimer::singleShot(std::chrono::seconds(20), &scope, [&leftOpen] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            leftOpen = true;
            box->close();
        }
    });
    {
        TFormWindow form;
        form.FormCreate();
        EXPECT_FALSE(form.Started());
    }
    SetHeadless(true);
    pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
    EXPECT_TRUE(boxSeen);
    EXPECT_EQ(received, 1);
    EXPECT_FALSE(leftOpen);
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
TEST(ChildProcessTest, StartsWithNoSignalBlockedPipeAndIoAtDefaultAndTheUsualFileLimit) {
    sigset_t maskBefore;
    pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
    const auto pipeBefore = std::signal(SIGPIPE, SIG_IGN);
    const auto ioBefore = std::signal(SIGIO, SIG_IGN);
    rlimit filesBefore{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &filesBefore), 0);
    // A soft limit below the hard one, as a session gives, which the program then raises.
    constexpr rlim_t kUsualSoftLimit = 200;
    ASSERT_GT(filesBefore.rlim_max, kUsualSoftLimit);
    const rlimit usual{kUsualSoftLimit, filesBefore.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);
    ASSERT_EQ(http::raiseOpenFileLimit(), filesBefore.rlim_max);
    TTerminationSignals::BlockInThisThread();

    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("vistrel-child-" + std::to_string(::getpid()));
    std::filesystem::remove(out);
    const bool started = QProcess::startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("{ cat /proc/self/status; echo \"NoFile: $(ulimit -Sn)\"; } > \"$1.part\" "
                        "&& mv \"$1.part\" \"$1\""),
         QStringLiteral("sh"), QString::fromStdString(out.string())});

    pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
    std::signal(SIGPIPE, pipeBefore);
    std::signal(SIGIO, ioBefore);
    setrlimit(RLIMIT_NOFILE, &filesBefore);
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
    EXPECT_NE(status.find("\nNoFile: " + std::to_string(kUsualSoftLimit) + "\n"), std::string::npos)
        << status;
}

}  // namespace
}  // namespace vistrel::app
