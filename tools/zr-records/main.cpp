// Loads the driver plug-in as a host does and prints every record of a new
// driver object: key, label, value, read frame and write frame. With
// --format markdown it writes the record reference page of the SDK's
// documentation instead, from the plug-in itself.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QProcess>
#include <QTextStream>

#include "RecordTable.h"
#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"

// The plain-text counterpart of the page's frame cells: it names the bytes 0x02 and 0x03, takes
// each other byte as Latin-1 and escapes nothing. An empty frame, meaning no command of that kind,
// gives a dash.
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

// Uses a driver as initInstance returns it, without the calls that bring on-demand records into
// being, so this listing can be shorter than the reference page. The count on the first line is of
// property names; a name without a record is counted but gets no line.
static void printText(ZRDeviceInterface *root, QTextStream &out)
{
    ZRDeviceInterface *driver = root->initInstance();
    const QList<QByteArray> keys = driver->dynamicPropertyNames();
    out << keys.size() << " records\n";
    for (const QByteArray &key : keys) {
        ZRDeviceProperty *record = driver->property_ptr(key.constData());
        if (!record)
            continue;
        // The width applies to each item written after it, so it is set back to 0 once the key is
        // out. A key longer than 18 characters is not cut; it only shifts the rest of its line.
        out << qSetFieldWidth(18) << Qt::left << QString::fromLatin1(key) << qSetFieldWidth(0)
            << " " << record->label() << " = " << record->value().toString()
            << "  read " << readable(record->get_cmd_bytes())
            << "  write " << readable(record->set_cmd_bytes()) << "\n";
    }
    delete driver;
}

int main(int argc, char *argv[])
{
    // Must exist before the options are declared, because the default plug-in path asks it for the
    // program's folder.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Prints the records of a driver object.");
    parser.addHelpOption();
    QCommandLineOption pluginOption("plugin", "The plug-in file.", "path",
                                    QCoreApplication::applicationDirPath() + "/ZR-VLT6150MAXCam.so");
    QCommandLineOption formatOption("format",
                                    "text (one line a record), markdown (the reference page) or "
                                    "labels (the record labels under this locale, as JSON).",
                                    "format", "text");
    QCommandLineOption outputOption({"o", "output"}, "Write to this file instead of stdout.", "file");
    parser.addOptions({pluginOption, formatOption, outputOption});
    parser.process(app);

    QTextStream err(stderr);
    // A wrong format is a usage error and ends with 2 before the plug-in is loaded; the later
    // failures end with 1.
    const QString format = parser.value(formatOption);
    if (format != QLatin1String("text") && format != QLatin1String("markdown")
        && format != QLatin1String("labels")) {
        err << "zr-records: unknown format " << format << "\n";
        return 2;
    }
    // Set before the plug-in is loaded, so that debug messages it logs while loading are silenced
    // as well.
    if (format != QLatin1String("text"))
        QLoggingCategory::setFilterRules(QStringLiteral("zr.device.debug=false"));

    QPluginLoader loader(parser.value(pluginOption));
    // instance() gives null when loading fails and the cast passes null on, so one test covers
    // both a failed load and an object of another type.
    auto *root = qobject_cast<ZRDeviceInterface *>(loader.instance());
    if (!root) {
        err << "cannot load the plug-in: " << loader.errorString() << "\n";
        return 1;
    }

    // Declared before the text stream so that it is destroyed after it: the stream writes out its
    // remaining text when it goes, and needs the file for that.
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

    // This is the child's side of the markdown format: the parent run below starts the program in
    // this mode and parses the JSON from its standard output.
    if (format == QLatin1String("labels")) {
        QJsonObject labels;
        const QHash<QByteArray, QString> table = recordLabels(root);
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            labels.insert(QString::fromLatin1(it.key()), it.value());
        out << QJsonDocument(labels).toJson(QJsonDocument::Compact) << "\n";
    } else if (format == QLatin1String("markdown")) {
        // The driver takes its language from the system locale, so each
        // language's labels come from a run of this program under it.
        const QString plugin = parser.value(pluginOption);
        // Returns an empty map on any failure, which makes writeRecordPage stop and return false.
        auto labelsOf = [&](const QString &language) {
            QHash<QByteArray, QString> labels;
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            const QString locale = language + QStringLiteral(".UTF-8");
            // LC_ALL outranks LANG and the other LC_ variables, and LANGUAGE could still put
            // another language first, so it is removed. For ja_JP the child runs under
            // ja_JP.UTF-8.
            env.insert(QStringLiteral("LC_ALL"), locale);
            env.insert(QStringLiteral("LANG"), locale);
            env.remove(QStringLiteral("LANGUAGE"));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--plugin"), plugin, QStringLiteral("--format"),
                         QStringLiteral("labels")});
            // Also false when the child could not be started. A child still running after 60
            // seconds counts as failed and is killed when the QProcess is destroyed.
            if (!child.waitForFinished(60000) || child.exitCode() != 0) {
                err << "zr-records: no labels under " << language << "\n";
                return labels;
            }
            // Only standard output is read, so log messages on standard error cannot mix with the
            // JSON. Output that does not parse gives an empty object and so no labels.
            const QJsonObject table = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
            for (auto it = table.begin(); it != table.end(); ++it)
                labels.insert(it.key().toLatin1(), it.value().toString());
            return labels;
        };
        const QString className = loader.metaData().value("className").toString();
        if (!writeRecordPage(root, className, labelsOf, out)) {
            err << "zr-records: the plug-in gave no driver object\n";
            return 1;
        }
    } else {
        out << "plug-in " << loader.metaData().value("className").toString() << ", built "
            << ZRDeviceInterface::buildDate() << "\n";
        printText(root, out);
    }
    // The stream buffers its text, so a failed write, such as on a full disk, shows in
    // file.error() only after this flush.
    out.flush();
    return file.error() == QFileDevice::NoError ? 0 : 1;
}
