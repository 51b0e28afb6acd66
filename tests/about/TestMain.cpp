#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>

#include <cstdlib>

#include "platform/posix/ProcessSignals.h"

int main(int argc, char** argv) {
    // Before any thread starts, as the program's main does.
    vistrel::posix::setProcessSignals();
    // Screenless, unless the one running the tests asks for a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vistrel.png")));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
