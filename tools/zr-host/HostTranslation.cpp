/*
 * Tries names such as zr-host_de_AT.qm, then zr-host_de.qm; installing the loaded translator is
 * left to the caller.
 */
#include "HostTranslation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

bool loadHostTranslation(QTranslator &translator, const QLocale &locale)
{
    return translator.load(locale, QStringLiteral("zr-host"), QStringLiteral("_"),
                           QCoreApplication::applicationDirPath() + QStringLiteral("/translations"));
}
