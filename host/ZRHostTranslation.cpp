/*
 * Finds the library's translation by trying each folder in turn and installs the first one that
 * loads.
 */
#include "ZRHostTranslation.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>

#ifndef ZR_INSTALL_TRANSLATIONSDIR
#  define ZR_INSTALL_TRANSLATIONSDIR ""
#endif

namespace ZRHostTranslation {

QStringList folders()
{
    QStringList list;
    // applicationDirPath() needs an application object; without one only the installed folder can
    // be listed.
    if (QCoreApplication::instance())
        list << QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    const QString installed = QStringLiteral(ZR_INSTALL_TRANSLATIONSDIR);
    if (!installed.isEmpty() && !list.contains(installed))
        list << installed;
    return list;
}

QTranslator *install(const QLocale &locale)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    auto *translator = new QTranslator(app);
    for (const QString &folder : folders()) {
        if (translator->load(locale, QStringLiteral("ZRHost"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return translator;
        }
    }
    // Nothing loaded: deleted here, or each failed call would leave an unused translator with the
    // application.
    delete translator;
    return nullptr;
}

} // namespace ZRHostTranslation
