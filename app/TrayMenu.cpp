#include "FormWindow.h"
#include "UserMessages.h"
#include "app/form/UserTexts.h"

namespace vistrel::app {

void TFormWindow::CreateTrayMenu() {
    mnPopup = std::make_unique<QMenu>(this);
    mnPopup->setObjectName(QStringLiteral("mnPopup"));
    mnAbout = mnPopup->addAction(QString::fromUtf8(texts::kMenuAbout));
    mnAbout->setObjectName(QStringLiteral("mnAbout"));
    QAction* separator = mnPopup->addSeparator();
    separator->setObjectName(QStringLiteral("N3"));
    mnExit = mnPopup->addAction(QString::fromUtf8(texts::kMenuExit));
    mnExit->setObjectName(QStringLiteral("mnExit"));
    connect(mnAbout, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            mnAboutClick();
        });
    });
    connect(mnExit, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            frmMain_->mnExitClick();
        });
    });
}

void TFormWindow::trayIconClick(QSystemTrayIcon::ActivationReason reason) {
    // Trigger is the left button; a double click brings one Trigger and then DoubleClick, so it
    // acts once. The right button's menu is opened by Qt itself from the attached mnPopup.
    if (reason == QSystemTrayIcon::Trigger) {
        mnAboutClick();
    }
}

}  // namespace vistrel::app
