// Loads the driver plug-in as a host does and prints every record of a new
// driver object: key, label, value, read frame and write frame. With
// --format markdown it writes the record reference page of the SDK's
// documentation instead, from the plug-in itself.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QTextStream>

#include "RecordTable.h"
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

static void printText(ZRDeviceInterface *root, QTextStream &out)
{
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
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Prints the records of a driver object.");
    parser.addHelpOption();
    QCommandLineOption pluginOption("plugin", "The plug-in file.", "path",
                                    QCoreApplication::applicationDirPath() + "/ZR-VLT6150MAXCam.so");
    QCommandLineOption formatOption("format",
                                    "text (one line a record) or markdown (the reference page).",
                                    "format", "text");
    QCommandLineOption outputOption({"o", "output"}, "Write to this file instead of stdout.", "file");
    parser.addOptions({pluginOption, formatOption, outputOption});
    parser.process(app);

    QTextStream err(stderr);
    const QString format = parser.value(formatOption);
    if (format != QLatin1String("text") && format != QLatin1String("markdown")) {
        err << "zr-records: unknown format " << format << "\n";
        return 2;
    }
    if (format == QLatin1String("markdown")) {
        QLoggingCategory::setFilterRules(QStringLiteral("zr.device.debug=false"));
        // The root object installs the translator of the locale it is made
        // under for as long as it lives; made under zh_CN it has none, so the
        // drivers made later show their own language and the source texts.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }

    QPluginLoader loader(parser.value(pluginOption));
    auto *root = qobject_cast<ZRDeviceInterface *>(loader.instance());
    if (!root) {
        err << "cannot load the plug-in: " << loader.errorString() << "\n";
        return 1;
    }

    QFile file;
    if (parser.isSet(outputOption)) {
        file.setFileName(parser.value(outputOption));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            err << "zr-records: " << file.fileName() << ": " << file.errorString() << "\n";
            return 1;
        }
    } else {
        (void)file.open(stdout, QIODevice::WriteOnly);
    }
    QTextStream out(&file);

    if (format == QLatin1String("markdown")) {
        const QString className = loader.metaData().value("className").toString();
        if (!writeRecordPage(root, className, out)) {
            err << "zr-records: the plug-in gave no driver object\n";
            return 1;
        }
    } else {
        out << "plug-in " << loader.metaData().value("className").toString() << ", built "
            << ZRDeviceInterface::buildDate() << "\n";
        printText(root, out);
    }
    out.flush();
    return file.error() == QFileDevice::NoError ? 0 : 1;
}
