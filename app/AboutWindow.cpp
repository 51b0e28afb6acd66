#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include "FormWindow.h"
#include "UserMessages.h"
#include "app/form/AboutLayout.h"
#include "app/form/UserTexts.h"

namespace vistrel::app {
namespace {

// A bevel that shows only its top edge: an etched line, shadow over highlight.
class TBevelTopLine : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, 1, width() - 1, 1);
    }
};

QFont WindowFont(int pixels) {
    QFont font;
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) {
        font.setFamily(QStringLiteral("Tahoma"));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

void TFormWindow::CreateAboutWindow() {
    // Qt's own high-DPI scaling already maps these device-independent pixels to the screen; what
    // it leaves (scaling switched off or rounded) shows as a logical resolution other than 96.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : about::kDesignDpi;
    const auto px = [dpi](int designPixels) {
        return about::Scaled(designPixels, dpi);
    };
    const auto place = [dpi](QWidget& control, const char* name, const about::TRect& design) {
        const about::TRect rect = about::Scaled(design, dpi);
        control.setObjectName(QString::fromLatin1(name));
        control.setGeometry(rect.left, rect.top, rect.width, rect.height);
    };

    setWindowTitle(QString::fromUtf8(texts::kAboutCaption));
    // A title bar without a system menu or any button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(px(about::kClientWidth), px(about::kClientHeight));
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);
    setAutoFillBackground(true);
    setFont(WindowFont(px(about::kTextPixels)));

    imgIcon = std::make_unique<QLabel>(this);
    place(*imgIcon, "imgIcon", about::kIcon);

    lbName = std::make_unique<QLabel>(QString::fromUtf8(texts::kAboutName), this);
    place(*lbName, "lbName", about::kName);
    lbName->setFont(WindowFont(px(about::kNamePixels)));

    lbVersion = std::make_unique<QLabel>(QString::fromUtf8(texts::kAboutVersion), this);
    place(*lbVersion, "lbVersion", about::kVersion);

    bvLine = std::make_unique<TBevelTopLine>(this);
    place(*bvLine, "bvLine", about::kLine);

    lbDescription = std::make_unique<QLabel>(QString::fromUtf8(texts::kAboutDescription), this);
    place(*lbDescription, "lbDescription", about::kDescription);

    lbCopyright = std::make_unique<QLabel>(QString::fromUtf8(texts::kAboutCopyright), this);
    place(*lbCopyright, "lbCopyright", about::kCopyright);

    btnOk = std::make_unique<QPushButton>(QString::fromUtf8(texts::kAboutOk), this);
    place(*btnOk, "btnOk", about::kOk);
    // Enter presses the focused button, as on the window's first focus.
    btnOk->setAutoDefault(true);
    connect(btnOk.get(), &QPushButton::clicked, this, [this] {
        RunGuarded([this] {
            btnOkClick();
        });
    });

    lbLink = std::make_unique<QLabel>(QStringLiteral("<a href=\"%1\">%2</a>")
                                          .arg(QString::fromUtf8(texts::kHomePage).toHtmlEscaped(),
                                               QString::fromUtf8(texts::kAboutLink)),
                                      this);
    place(*lbLink, "lbLink", about::kLink);
    lbLink->setTextFormat(Qt::RichText);
    lbLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    lbLink->setFocusPolicy(Qt::TabFocus);
    connect(lbLink.get(), &QLabel::linkActivated, this, [this](const QString& link) {
        RunGuarded([this, link] {
            lbLinkLinkClick(link);
        });
    });

    setTabOrder(btnOk.get(), lbLink.get());
}

void TFormWindow::mnAboutClick() {
    if (!isVisible()) {
        // Centred on the desktop each time it appears; the native window must exist for the
        // frame to be known (on X11 once a window manager has framed it the first time).
        winId();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        show();
        btnOk->setFocus();
    }
    raise();
    activateWindow();
}

void TFormWindow::btnOkClick() {
    hide();
}

void TFormWindow::lbLinkLinkClick(const QString& link) {
    // The result is not examined: a desktop without a handler just shows nothing.
    QDesktopServices::openUrl(QUrl(link));
}

void TFormWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    EndProgram();
}

}  // namespace vistrel::app
