/*
 * Tests the About window, its tray menu and the ways the program ends, on a real TFormWindow. The
 * fixture builds a new form for each test and finds its controls by object name. Tests about
 * ending act inside RunProgram, whose result tells a requested end from a loop that merely ran out
 * of work. A modal box holds up the code that opens it, so AnswerNextBox has to be called before
 * the action that may open one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FormWindow.h"
#include "UserMessages.h"
#include "Version.h"

namespace vistrel::app {
namespace {

// Must differ from 0, the code with which a normal quit leaves the event loop.
constexpr int kStillRunning = 77;

// Runs the application's event loop with act as its first event. The result is 0 when the
// program asked to end, kStillRunning when everything act set off has run without that.
int RunProgram(const std::function<void()>& act) {
    QObject scope;  // cancels whatever is still pending when the loop is left
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    QObject::connect(&stillRunning, &QTimer::timeout, &scope, [] {
        QCoreApplication::exit(kStillRunning);
    });
    QTimer::singleShot(0, &scope, [&] {
        act();
        // Armed only after act has returned, including any modal box it ran, so this timer cannot
        // end the loop while a box still waits for its answer.
        stillRunning.start(0);
    });
    return QCoreApplication::exec();
}

// Holds copies of what a box showed, because the box may be gone by the time the test compares
// them.
struct TSeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Once the next modal box is open, records it and lets answer close it.
void AnswerNextBox(QObject& scope, std::optional<TSeenBox>& seen,
                   std::function<void(QMessageBox&)> answer) {
    // The timer fires in the event loop that the box itself runs. seen is held by reference and
    // must outlive the callback; destroying scope cancels a callback that has not run yet.
    QTimer::singleShot(0, &scope, [&seen, answer = std::move(answer)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Without an open message box seen stays empty, which is how a test can tell that no
        // question was asked.
        if (box == nullptr) {
            return;
        }
        // Recorded before answer runs, since answer closes the box.
        seen = TSeenBox{box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                        box->standardButton(box->defaultButton())};
        answer(*box);
    });
}

// sendEvent delivers directly to the widget and returns when it is handled, so keyboard focus
// plays no part and the events can live on the stack.
void PressKey(QWidget& widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    QCoreApplication::sendEvent(&widget, &release);
}

class AboutWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Real boxes on the screenless test platform, driven by the tests.
        SetHeadless(false);
        form_ = std::make_unique<TFormWindow>();
    }

    // findChild matches the type as well as the object name, so a control of another type also
    // counts as missing. Throwing makes the test fail with the name in the message, where a null
    // pointer would crash it.
    template <typename T>
    T& Find(const char* name) {
        T* found = form_->findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr) {
            throw std::runtime_error(std::string("no ") + name);
        }
        return *found;
    }

    QSystemTrayIcon& TrayIcon() { return Find<QSystemTrayIcon>("trayIcon"); }
    void ChooseAbout() { Find<QAction>("mnAbout").trigger(); }

    // Held by pointer so that a test can replace the form while it runs, as the exit test does for
    // each answer.
    std::unique_ptr<TFormWindow> form_;
};

TEST_F(AboutWindowTest, WindowIsAFixedCaptionedBoxWithoutButtons) {
    // The pixel sizes below are meant for 96 dpi, so at another density the test stops here.
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 96.0);
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("关于"));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form_->minimumSize(), QSize(315, 201));
    EXPECT_EQ(form_->maximumSize(), QSize(315, 201));
    const Qt::WindowFlags flags = form_->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    for (const Qt::WindowType button : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                        Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint}) {
        EXPECT_FALSE(flags.testFlag(button)) << button;
    }
    EXPECT_EQ(form_->palette().color(QPalette::Window), form_->palette().color(QPalette::Button));
    EXPECT_EQ(form_->font().pixelSize(), 11);
    EXPECT_EQ(Find<QLabel>("lbName").font().pixelSize(), 21);
    EXPECT_FALSE(form_->isVisible());
}

TEST_F(AboutWindowTest, ControlsHaveTheirPlaceSizeAndText) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 96.0);
    struct Case {
        const char* name;
        QRect place;
        QString text;
    };
    // Each place is x, y, width and height within the parent. The line and the button share a
    // right edge: 14 + 291 and 230 + 75 both give 305, in a window 315 wide.
    const Case cases[] = {
        {"imgIcon", {14, 13, 32, 32}, {}},
        {"lbName", {56, 17, 147, 25}, QStringLiteral("Vistrel")},
        {"lbVersion", {217, 27, 40, 13}, QStringLiteral(VISTREL_VERSION "版本")},
        {"bvLine", {14, 55, 291, 17}, {}},
        {"lbDescription",
         {13, 71, 252, 13},
         QStringLiteral("配合 Orvalis 系统使用，获取眼底相机照片。")},
        {"lbCopyright", {13, 98, 228, 13}, QStringLiteral("© 2026 Vistrel developers")},
        {"btnOk", {230, 167, 75, 25}, QStringLiteral("确定")},
        {"lbLink", {13, 175, 76, 17}, QStringLiteral("访问产品主页")},
    };
    for (const Case& control : cases) {
        SCOPED_TRACE(control.name);
        const QWidget& widget = Find<QWidget>(control.name);
        EXPECT_EQ(widget.geometry(), control.place);
        // A label's text may be HTML, as the link's is, so the markup is stripped before
        // comparing. Widgets that are neither labels nor push buttons are checked for their place
        // only.
        if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
            EXPECT_EQ(QTextDocumentFragment::fromHtml(label->text()).toPlainText(), control.text);
        } else if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
            EXPECT_EQ(button->text(), control.text);
        }
    }
    EXPECT_TRUE(Find<QLabel>("lbCopyright").text().contains(QStringLiteral("Vistrel")));
    // Tab order: the button first, then the link.
    EXPECT_EQ(Find<QPushButton>("btnOk").nextInFocusChain(), &Find<QLabel>("lbLink"));
}

TEST_F(AboutWindowTest, AboutShowsTheWindowCentredAndKeepsItShown) {
    ChooseAbout();
    ASSERT_TRUE(form_->isVisible());
    // The frame counts towards the window's centre, and space reserved by the desktop, such as a
    // task bar, is left out of the screen's.
    EXPECT_EQ(form_->frameGeometry().center(),
              QGuiApplication::primaryScreen()->availableGeometry().center());
    EXPECT_EQ(form_->size(), QSize(315, 201));
    // Choosing About again, or clicking the icon, must not toggle the shown window away.
    ChooseAbout();
    EXPECT_TRUE(form_->isVisible());
    emit TrayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(form_->isVisible());
}

TEST_F(AboutWindowTest, OnlyTheLeftClickOnTheTrayIconShowsTheWindow) {
    const std::pair<QSystemTrayIcon::ActivationReason, bool> cases[] = {
        {QSystemTrayIcon::Trigger, true},
        {QSystemTrayIcon::DoubleClick, false},
        {QSystemTrayIcon::MiddleClick, false},
        {QSystemTrayIcon::Context, false},
    };
    for (const auto& [reason, shows] : cases) {
        SCOPED_TRACE(reason);
        // Hidden before each row, so that the window shown by the Trigger row cannot be taken for
        // the effect of the next reason.
        form_->hide();
        emit TrayIcon().activated(reason);
        EXPECT_EQ(form_->isVisible(), shows);
    }
}

TEST_F(AboutWindowTest, TrayMenuHoldsAboutSeparatorAndExit) {
    QMenu& menu = Find<QMenu>("mnPopup");
    EXPECT_EQ(TrayIcon().contextMenu(), &menu);
    const QList<QAction*> items = menu.actions();
    // Stops the test on a wrong count, because the checks below index up to items[2].
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->objectName(), QStringLiteral("mnAbout"));
    EXPECT_EQ(items[0]->text(), QStringLiteral("关于..."));
    EXPECT_EQ(items[1]->objectName(), QStringLiteral("N3"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->objectName(), QStringLiteral("mnExit"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("退出"));
}

TEST_F(AboutWindowTest, OkHidesTheWindowWithoutEnding) {
    const int result = RunProgram([this] {
        ChooseAbout();
        Find<QPushButton>("btnOk").click();
    });
    EXPECT_EQ(result, kStillRunning);
    EXPECT_FALSE(form_->isVisible());
}

TEST_F(AboutWindowTest, EnterOnTheShownWindowPressesOk) {
    const int result = RunProgram([this] {
        ChooseAbout();
        // QPushButton takes Return as a click when it is a default or auto-default button.
        PressKey(Find<QPushButton>("btnOk"), Qt::Key_Return);
    });
    EXPECT_EQ(result, kStillRunning);
    EXPECT_FALSE(form_->isVisible());
}

TEST_F(AboutWindowTest, CloseRequestEndsTheProgramWithoutTheQuestion) {
    QObject scope;
    std::optional<TSeenBox> seen;
    const int result = RunProgram([&] {
        ChooseAbout();
        // This is here for the failing case: if a question did open, rejecting it lets the loop go
        // on, and the test then fails on seen instead of hanging.
        AnswerNextBox(scope, seen, [](QMessageBox& box) {
            box.reject();
        });
        form_->close();
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(seen.has_value());
}

TEST_F(AboutWindowTest, ExitAsksAndEndsOnlyOnOk) {
    struct Case {
        const char* answer;
        std::function<void(QMessageBox&)> act;
        int result;
    };
    // Enter has the same result as Cancel because Cancel is the default button, and Escape because
    // a message box maps that key to its Cancel button. OK alone leads to 0.
    const Case cases[] = {
        {"Cancel",
         [](QMessageBox& box) {
             box.button(QMessageBox::Cancel)->click();
         },
         kStillRunning},
        {"Enter",
         [](QMessageBox& box) {
             PressKey(box, Qt::Key_Return);
         },
         kStillRunning},
        {"Escape",
         [](QMessageBox& box) {
             PressKey(box, Qt::Key_Escape);
         },
         kStillRunning},
        {"OK",
         [](QMessageBox& box) {
             box.button(QMessageBox::Ok)->click();
         },
         0},
    };
    for (const Case& answer : cases) {
        SCOPED_TRACE(answer.answer);
        // Each answer gets its own form, so nothing carries over from the row before. The new form
        // is built before the old one is destroyed, so two exist for a moment.
        form_ = std::make_unique<TFormWindow>();
        QObject scope;
        std::optional<TSeenBox> seen;
        const int result = RunProgram([&] {
            AnswerNextBox(scope, seen, answer.act);
            Find<QAction>("mnExit").trigger();
        });
        EXPECT_EQ(result, answer.result);
        // The checks below read through seen, so a box that never opened must stop the test here.
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->caption, QStringLiteral("提示"));
        EXPECT_EQ(seen->text, QStringLiteral("确定退出Vistrel吗？"));
        EXPECT_EQ(seen->icon, QMessageBox::Question);
        EXPECT_EQ(seen->buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(seen->defaultButton, QMessageBox::Cancel);
    }
}

// Takes the place of the browser. setUrlHandler calls its slot by name, which needs Q_OBJECT and
// therefore the moc include at the end of the file. Keeping a list lets the test notice a link
// opened twice.
class TUrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened.append(url); }
};

TEST_F(AboutWindowTest, LinkOpensTheHomePage) {
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QLabel& link = Find<QLabel>("lbLink");
    // Takes the address out of the label's own HTML, so the signal carries what a click on the
    // link would.
    const QRegularExpressionMatch href =
        QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).match(link.text());
    ASSERT_TRUE(href.hasMatch());
    emit link.linkActivated(href.captured(1));
    // The handler is registered for the whole process, not for this form, so it is taken back
    // before the result is compared.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://vistrel.example/"))});
}

}  // namespace
}  // namespace vistrel::app

#include "AboutWindowTest.moc"
