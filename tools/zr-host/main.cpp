// The reference host: loads the driver plug-in through the host library,
// creates one driver object and shows the main window around it.
#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include "CloudPanel.h"
#include "DriverDiagnostics.h"
#include "HostTranslation.h"
#include "MainWindow.h"
#include "ZRCloudSettings.h"
#include "ZRDeviceVersion.h"
#include "ZRHostTranslation.h"
#include "ZRPluginLoader.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zr-host"));
    QApplication::setOrganizationName(QStringLiteral("zrdevice"));
    QApplication::setApplicationVersion(QStringLiteral(ZRDEVICE_VERSION));

    // The host's own texts and the host library's; the driver installs its
    // translations itself.
    QTranslator translator;
    if (loadHostTranslation(translator, QLocale()))
        QApplication::installTranslator(&translator);
    ZRHostTranslation::install();

    QCommandLineParser parser;
    parser.setApplicationDescription(QApplication::translate("main", "Drives a cutter through its driver plug-in."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption pluginOption(QStringLiteral("plugin"),
                                    QApplication::translate("main", "The driver plug-in file or its folder."),
                                    QStringLiteral("path"));
    QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                     QApplication::translate("main", "Show the driver's diagnostics in the message log."));
    parser.addOption(pluginOption);
    parser.addOption(verboseOption);
    ZRCloudSettings::addOptions(parser);
    parser.process(app);

    // Cloud settings from the command line; the window lets the operator
    // complete or correct them. A token file is checked now, so that a bad
    // one is reported at once; the token itself is read again at each
    // registration and not kept here.
    ZRCloudSettings cloud;
    QString error;
    QString token;
    if (!ZRCloudSettings::fromParser(parser, &cloud, &error) || !cloud.readToken(&token, &error)) {
        qCritical().noquote() << QStringLiteral("zr-host: ") + error;
        return 2;
    }
    token.clear();

    ZRPluginLoader loader;
    ZRDeviceInterface *driver = loader.load(parser.value(pluginOption)) ? loader.createDriver() : nullptr;
    if (!driver) {
        const QString text = loader.errorString();
        qCritical().noquote() << QStringLiteral("zr-host: ") + text;
        QMessageBox::critical(nullptr, QApplication::translate("main", "Cutter host"), text);
        return 1;
    }

    MainWindow window(driver);
    window.diagnostics()->setEnabled(parser.isSet(verboseOption));
    window.cloudPanel()->setSettings(cloud);
    window.show();
    return app.exec();
}
