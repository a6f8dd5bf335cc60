#pragma once

#include <QLocale>
#include <QString>

#include "ZRHostGlobal.h"

class QTranslator;

// The host library's own translations ("ZRHost_<locale>.qm"), looked for in
// the folder "translations" beside the program, then in the installed one.
namespace ZRHostTranslation {

// Loads the translation for the locale (default: the system's) and installs
// it in the application; returns the translator (owned by the application),
// or null when there is none for that locale.
ZRHOST_EXPORT QTranslator *install(const QLocale &locale = QLocale());
// The folders looked in, in order.
ZRHOST_EXPORT QStringList folders();

} // namespace ZRHostTranslation
