#include <QApplication>
#include <QIcon>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "QtPlatform.h"
#include "TerminationSignals.h"
#include "UnitMain.h"
#include "UserMessages.h"
#include "platform/http/OpenFileLimit.h"

int main(int argc, char* argv[]) {
    using vistrel::app::TTerminationSignals;
    try {
        // Before any thread exists, so that every thread inherits the mask and the signals reach
        // only the UI thread's descriptor.
        TTerminationSignals::BlockInThisThread();
        // A client may leave in the middle of an answer.
        std::signal(SIGPIPE, SIG_IGN);
        // Converting reads under file leases, whose breaking is signalled with SIGIO.
        std::signal(SIGIO, SIG_IGN);
        // Many idle connections must not starve the service.
        vistrel::http::raiseOpenFileLimit();

        vistrel::app::ChooseQtPlatform(argc, argv);
        QApplication application(argc, argv);
        vistrel::app::SetHeadless(vistrel::app::PlatformHasNoDisplay());
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setApplicationName(QStringLiteral("Vistrel"));
        QApplication::setApplicationVersion(QStringLiteral("3.0"));
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/vistrel.png")));

        // quit() does nothing before the loop runs, so a signal during the start is remembered.
        vistrel::app::TfrmMain* form = nullptr;
        bool endRequested = false;
        TTerminationSignals endSignals([&form, &endRequested] {
            endRequested = true;
            // A box of the start runs before the event loop, where quit() does nothing.
            vistrel::app::CloseShownBoxes();
            if (form != nullptr) {
                form->EndProgram();
            } else {
                QCoreApplication::quit();
            }
        });

        vistrel::app::TfrmMain frmMain;
        frmMain.FormCreate();
        if (!frmMain.Started()) {
            return EXIT_FAILURE;
        }
        if (endRequested) {
            return EXIT_SUCCESS;
        }
        form = &frmMain;
        return QApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Vistrel: %s\n", error.what());
        return EXIT_FAILURE;
    }
}
