// The reference host: loads the driver plug-in, creates one driver object
// and shows the main window around it.
#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include "CloudPanel.h"
#include "CloudSettings.h"
#include "DriverLoader.h"
#include "HostTranslation.h"
#include "MainWindow.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zr-host"));

    // The host's own texts; the driver installs its translations itself.
    QTranslator translator;
    if (loadHostTranslation(translator, QLocale()))
        QApplication::installTranslator(&translator);

    QCommandLineParser parser;
    parser.setApplicationDescription(QApplication::translate("main", "Drives a cutter through its driver plug-in."));
    parser.addHelpOption();
    QCommandLineOption pluginOption(QStringLiteral("plugin"),
                                    QApplication::translate("main", "The driver plug-in file."),
                                    QStringLiteral("path"), DriverLoader::defaultPluginPath());
    parser.addOption(pluginOption);
    addCloudOptions(parser);
    parser.process(app);

    // Cloud settings from the command line; the window lets the operator
    // complete or correct them. A token file is checked now, so that a bad
    // one is reported at once; the token itself is read again at each
    // registration and not kept here.
    CloudSettings cloud;
    QString error;
    QString token;
    if (!cloudSettingsFromParser(parser, &cloud, &error) || !readCloudToken(cloud.tokenFile, &token, &error)) {
        qCritical().noquote() << QApplication::translate("main", "zr-host: %1").arg(error);
        return 2;
    }
    token.clear();

    DriverLoader loader;
    ZRDeviceInterface *driver = loader.createDriver(parser.value(pluginOption));
    if (!driver) {
        const QString text = QApplication::translate("main", "Cannot load the driver plug-in %1:\n%2")
                                 .arg(parser.value(pluginOption), loader.errorString());
        qCritical().noquote() << text;
        QMessageBox::critical(nullptr, QApplication::translate("main", "Cutter host"), text);
        return 1;
    }

    MainWindow window(driver);
    window.cloudPanel()->setSettings(cloud);
    window.show();
    return app.exec();
}
