// Loads the driver plug-in as a host does and prints every record of a new
// driver object: key, label, value, read frame and write frame.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QPluginLoader>
#include <QTextStream>

#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"

static QString readable(const QByteArray &frame)
{
    if (frame.isEmpty())
        return QStringLiteral("-");
    QString text;
    for (char c : frame) {
        if (c == '\x02')
            text += QLatin1String("<STX>");
        else if (c == '\x03')
            text += QLatin1String("<ETX>");
        else
            text += QLatin1Char(c);
    }
    return text;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Prints the records of a driver object.");
    parser.addHelpOption();
    QCommandLineOption pluginOption("plugin", "The plug-in file.", "path",
                                    QCoreApplication::applicationDirPath() + "/ZR-VLT6150MAXCam.so");
    parser.addOption(pluginOption);
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    QPluginLoader loader(parser.value(pluginOption));
    auto *root = qobject_cast<ZRDeviceInterface *>(loader.instance());
    if (!root) {
        err << "cannot load the plug-in: " << loader.errorString() << "\n";
        return 1;
    }
    out << "plug-in " << loader.metaData().value("className").toString() << ", built "
        << ZRDeviceInterface::buildDate() << "\n";

    ZRDeviceInterface *driver = root->initInstance();
    const QList<QByteArray> keys = driver->dynamicPropertyNames();
    out << keys.size() << " records\n";
    for (const QByteArray &key : keys) {
        ZRDeviceProperty *record = driver->property_ptr(key.constData());
        if (!record)
            continue;
        out << qSetFieldWidth(18) << Qt::left << QString::fromLatin1(key) << qSetFieldWidth(0)
            << " " << record->label() << " = " << record->value().toString()
            << "  read " << readable(record->get_cmd_bytes())
            << "  write " << readable(record->set_cmd_bytes()) << "\n";
    }
    delete driver;
    return 0;
}
