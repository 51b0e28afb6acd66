#pragma once

#include <QLocale>
#include <QTranslator>

namespace vistrel::app {

// Loads Qt's own translation (qtbase, from Qt's translations folder) for locale into translator
// and installs it, so that the standard buttons of the message boxes read in the desktop's
// language like the boxes' own texts. False when Qt has no translation for it. The translator
// must outlive its use; the caller keeps it.
bool InstallQtTranslation(QTranslator& translator, const QLocale& locale);

}  // namespace vistrel::app
