#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "FormWindow.h"
#include "QtPlatform.h"
#include "QtTranslation.h"
#include "TerminationSignals.h"
#include "UserMessages.h"
#include "Version.h"
#include "app/form/ProgramSettings.h"
#include "platform/http/OpenFileLimit.h"
#include "platform/posix/ProcessSignals.h"

int main(int argc, char* argv[]) {
    using vistrel::app::TTerminationSignals;
    try {
        // Settings first: a bad one ends the program before anything has started.
        vistrel::app::TFormSettings settings;
        std::vector<std::string> qtArguments;
        if (const auto status =
                vistrel::app::ReadProgramSettings({argv, argv + argc}, settings, qtArguments)) {
            return *status;
        }
        // Qt keeps argc and argv for the life of the application.
        std::vector<char*> qtArgv;
        for (std::string& argument : qtArguments) {
            qtArgv.push_back(argument.data());
        }
        qtArgv.push_back(nullptr);
        int qtArgc = static_cast<int>(qtArguments.size());

        // Before any thread exists, so that every thread inherits the mask and the signals reach
        // only the UI thread's descriptor.
        TTerminationSignals::BlockInThisThread();
        // SIGPIPE and SIGIO ignored, as the server and the file leases expect.
        vistrel::posix::setProcessSignals();
        // Many idle connections must not starve the service.
        vistrel::http::raiseOpenFileLimit();

        vistrel::app::ChooseQtPlatform(qtArgc, qtArgv.data());
        QApplication application(qtArgc, qtArgv.data());
        QTranslator qtTranslation;
        vistrel::app::InstallQtTranslation(qtTranslation, QLocale::system());
        vistrel::app::SetHeadless(vistrel::app::PlatformHasNoDisplay());
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setApplicationName(QStringLiteral("Vistrel"));
        QApplication::setApplicationVersion(QStringLiteral(VISTREL_VERSION));
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/vistrel.png")));

        // quit() does nothing before the loop runs, so a signal during the start is remembered.
        vistrel::app::TFormWindow* form = nullptr;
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

        vistrel::app::TFormWindow frmMain(std::move(settings));
        frmMain.FormCreate();
        if (!frmMain.Started()) {
            return frmMain.ExitStatus();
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
