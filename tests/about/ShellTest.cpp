#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "FormWindow.h"
#include "UserMessages.h"
#include "Version.h"

namespace vistrel::app {
namespace {

// Runs the event loop until done holds; false when it did not within a bound set against a hang.
bool RunEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        if (guard.hasExpired(20000)) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// What the form hands the shell runs on the UI thread, later; an exception escaping it shows the
// standard error box (headless: a line) and the loop goes on.
TEST(ShellTest, PostedTasksAndTimersRunOnTheUiThreadGuarded) {
    SetHeadless(true);
    TFormWindow window;
    const std::thread::id uiThread = std::this_thread::get_id();
    const std::string boxLine = " [Vistrel " VISTREL_VERSION "] it failed.\n";

    std::thread::id ranOn;
    bool ran = false;
    std::thread poster([&] {
        window.Post([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    });
    poster.join();
    EXPECT_FALSE(ran);  // never inline
    ASSERT_TRUE(RunEventsUntil([&] {
        return ran;
    }));
    EXPECT_EQ(ranOn, uiThread);

    ::testing::internal::CaptureStderr();
    bool thrown = false;
    window.Post([&] {
        thrown = true;
        throw std::runtime_error("it failed");
    });
    ASSERT_TRUE(RunEventsUntil([&] {
        return thrown;
    }));
    EXPECT_TRUE(::testing::internal::GetCapturedStderr().ends_with(boxLine));

    for (const auto kind : {TFormShell::TTimerKind::SingleShot, TFormShell::TTimerKind::Periodic}) {
        const bool singleShot = kind == TFormShell::TTimerKind::SingleShot;
        SCOPED_TRACE(singleShot);
        int fired = 0;
        const auto timer = window.CreateTimer("timer", kind, [&fired] {
            ++fired;
            throw std::runtime_error("it failed");
        });
        EXPECT_FALSE(timer->Active());
        ::testing::internal::CaptureStderr();
        timer->Start(std::chrono::milliseconds(0));
        EXPECT_TRUE(timer->Active());
        ASSERT_TRUE(RunEventsUntil([&fired] {
            return fired > 0;
        }));
        EXPECT_TRUE(::testing::internal::GetCapturedStderr().ends_with(boxLine));
        EXPECT_EQ(timer->Active(), !singleShot);
        timer->Stop();
        EXPECT_FALSE(timer->Active());
    }
}

}  // namespace
}  // namespace vistrel::app
