#include "QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace vistrel::app {

bool InstallQtTranslation(QTranslator& translator, const QLocale& locale) {
    if (!translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    return QCoreApplication::installTranslator(&translator);
}

}  // namespace vistrel::app
