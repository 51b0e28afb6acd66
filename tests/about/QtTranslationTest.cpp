/*
 * Checks that InstallQtTranslation gives Qt's standard buttons the words of the given locale and
 * reports whether it found a translation. Each row installs one, reads the buttons of a new
 * message box and removes the translator before the next row.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <string>

#include "QtTranslation.h"

namespace vistrel::app {
namespace {

struct TButtonTexts {
    std::string ok;
    std::string cancel;
};

// The box is never shown, so nothing blocks: its buttons have their texts once it is constructed.
TButtonTexts AskBoxButtons() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    return {box.button(QMessageBox::Ok)->text().toStdString(),
            box.button(QMessageBox::Cancel)->text().toStdString()};
}

TEST(QtTranslationTest, StandardButtonsFollowTheDesktopsLanguage) {
    struct Row {
        QLocale locale;
        bool found;
        std::string ok;
        std::string cancel;
    };
    const Row rows[] = {
        {QLocale(QLocale::Chinese, QLocale::China), true, "确定", "取消"},
        // English is Qt's own; there is no file for it and nothing changes.
        {QLocale(QLocale::English, QLocale::UnitedStates), false, "OK", "Cancel"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale.name().toStdString());
        // Qt keeps only a pointer to an installed translator, so it must live until the texts are
        // read.
        QTranslator translator;
        EXPECT_EQ(InstallQtTranslation(translator, row.locale), row.found);
        const TButtonTexts texts = AskBoxButtons();
        EXPECT_EQ(texts.ok, row.ok);
        EXPECT_EQ(texts.cancel, row.cancel);
        QCoreApplication::removeTranslator(&translator);
    }
}

}  // namespace
}  // namespace vistrel::app
