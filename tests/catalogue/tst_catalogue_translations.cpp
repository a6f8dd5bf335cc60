// Translations: every source text that the plug-in passes to tr() has a
// finished translation in each committed file, and the built files reach
// the labels, units and option texts of a new driver for its locale.
#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <memory>

#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRVLT6150MAXCam.h"

using Builder = void (ZRCommonInterface::*)(ZRDeviceInterface *);

namespace {

struct Message
{
    QString translation;
    QString type; // "unfinished", "vanished", "obsolete" or empty
};

// (context, source) -> translation, as lupdate and lrelease read a .ts file.
using Catalogue = QMap<QPair<QString, QString>, Message>;

Catalogue readTs(const QString &path, QString *error)
{
    Catalogue result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return result;
    }
    QXmlStreamReader xml(&file);
    QString context, source;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("context")) {
            context.clear();
        } else if (xml.name() == QLatin1String("name") && context.isEmpty()) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            source.clear();
            message = {};
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            message.translation = xml.readElementText();
            result.insert({context, source}, message);
        }
    }
    if (xml.hasError())
        *error = path + QStringLiteral(": ") + xml.errorString();
    return result;
}

QString leadingSpaces(const QString &text)
{
    qsizetype n = 0;
    while (n < text.size() && text.at(n).isSpace())
        ++n;
    return text.left(n);
}

// A model root object, built under a locale, so that its own translator and
// that of the drivers it creates are installed for that language.
struct LocaleScope
{
    explicit LocaleScope(const QString &locale) { QLocale::setDefault(QLocale(locale)); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

class tst_CatalogueTranslations : public QObject
{
    Q_OBJECT
private slots:
    void everySourceTextTranslated();
    void labels_data();
    void labels();
    void options_data();
    void options();
};

void tst_CatalogueTranslations::everySourceTextTranslated()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString extracted = dir.filePath(QStringLiteral("sources.ts"));
    QProcess lupdate;
    lupdate.setWorkingDirectory(QStringLiteral(ZR_SOURCE_DIR));
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(ZR_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral("interface"), QStringLiteral("property"), QStringLiteral("driver"),
                   QStringLiteral("catalogue"), QStringLiteral("cloud"), QStringLiteral("plugin"),
                   QStringLiteral("-ts"), extracted});
    QVERIFY2(lupdate.waitForFinished(120000), qPrintable(lupdate.errorString()));
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
             lupdate.readAll().constData());

    QString error;
    const Catalogue sources = readTs(extracted, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Guards against an extraction that silently finds nothing.
    QSet<QString> contexts;
    for (auto it = sources.keyBegin(); it != sources.keyEnd(); ++it)
        contexts.insert(it->first);
    QCOMPARE(contexts, (QSet<QString>{"ZRCommonInterface", "ZRDeviceInterface", "ZRVLT6150MAXCam"}));

    QStringList problems;
    for (const QString language : {"en_US", "ja_JP"}) {
        const QString path = QStringLiteral(ZR_SOURCE_DIR "/translations/ZR-VLT6150MAXCam_%1.ts").arg(language);
        const Catalogue committed = readTs(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (auto it = sources.keyBegin(); it != sources.keyEnd(); ++it) {
            const auto &[context, source] = *it;
            const QString where = QStringLiteral("%1 %2 \"%3\"").arg(language, context, source);
            const auto found = committed.constFind(*it);
            if (found == committed.constEnd()) {
                problems << where + QStringLiteral(": missing");
                continue;
            }
            if (!found->type.isEmpty())
                problems << where + QStringLiteral(": ") + found->type;
            if (found->translation.isEmpty())
                problems << where + QStringLiteral(": empty");
            // Option texts are joined with ";" and split again by the editor,
            // and their leading spaces indent the choices.
            if (leadingSpaces(found->translation) != leadingSpaces(source))
                problems << where + QStringLiteral(": leading spaces differ");
            if (found->translation.contains(QLatin1Char(';')) != source.contains(QLatin1Char(';')))
                problems << where + QStringLiteral(": \";\" added or lost");
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void tst_CatalogueTranslations::labels_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("unit");

    // One text of each context the model's rows use, plus the translated units.
    QTest::newRow("ja_JP CAMERA_OFFSET") << "ja_JP" << QByteArray("CAMERA_OFFSET") << "カメラオフセット" << "(mm x mm)";
    QTest::newRow("ja_JP SP1_SPEED") << "ja_JP" << QByteArray("SP1_SPEED") << "罫線速度" << "(mm/s)";
    QTest::newRow("ja_JP QRCODE_COPIES") << "ja_JP" << QByteArray("QRCODE_COPIES") << "部数" << "部";
    QTest::newRow("ja_JP LAST_TIME") << "ja_JP" << QByteArray("LAST_TIME") << "" << "";
    QTest::newRow("en_US CAMERA_OFFSET") << "en_US" << QByteArray("CAMERA_OFFSET") << "Camera offset" << "(mm x mm)";
    QTest::newRow("en_US SP1_SPEED") << "en_US" << QByteArray("SP1_SPEED") << "Crease speed" << "(mm/s)";
    QTest::newRow("en_US HEARTBEAT") << "en_US" << QByteArray("HEARTBEAT") << "Heartbeat" << "seconds";
    // Any locale other than Japanese and Chinese reads English.
    QTest::newRow("fr_FR SP2_PRESSURE") << "fr_FR" << QByteArray("SP2_PRESSURE") << "Cut pressure" << "(gf)";
    // Chinese has no file of its own: the source texts show.
    QTest::newRow("zh_CN CAMERA_OFFSET") << "zh_CN" << QByteArray("CAMERA_OFFSET") << "摄像头偏移" << "(mm x mm)";
    QTest::newRow("zh_CN SP1_SPEED") << "zh_CN" << QByteArray("SP1_SPEED") << "压痕速度" << "(mm/s)";
    QTest::newRow("zh_CN HEARTBEAT") << "zh_CN" << QByteArray("HEARTBEAT") << "心跳" << "秒";
}

void tst_CatalogueTranslations::labels()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, key);
    QFETCH(QString, label);
    QFETCH(QString, unit);

    LocaleScope scope(locale);
    ZRVLT6150MAXCam root;
    std::unique_ptr<ZRDeviceInterface> driver(root.initInstance());
    ZRDeviceProperty *record = driver->property_ptr(key.constData());
    QVERIFY(record);
    QCOMPARE(record->label(), label);
    QCOMPARE(record->uint(), unit);
}

void tst_CatalogueTranslations::options_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("builder");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("ja_JP WORK_MODE") << "ja_JP" << "model" << QByteArray("WORK_MODE")
                                     << QStringList{"   速度優先", "   バランス", "   精度優先"};
    QTest::newRow("en_US WORK_MODE") << "en_US" << "model" << QByteArray("WORK_MODE")
                                     << QStringList{"   Speed first", "   Balanced", "   Precision first"};
    QTest::newRow("zh_CN WORK_MODE") << "zh_CN" << "model" << QByteArray("WORK_MODE")
                                     << QStringList{"   速度优先", "   平衡", "   精度优先"};
    QTest::newRow("ja_JP sp1 SP1_TOOL") << "ja_JP" << "sp1_157" << QByteArray("SP1_TOOL")
                                        << QStringList{"  ドラッグナイフ", "  スイベルナイフ"};
    QTest::newRow("en_US sp2 SP2_TOOL") << "en_US" << "sp2_157" << QByteArray("SP2_TOOL")
                                        << QStringList{"Drag knife", "Swivel knife"};
    QTest::newRow("en_US feed FEED_MODEL") << "en_US" << "feed_157" << QByteArray("FEED_MODEL")
                                           << QStringList{"   Synchronous feed", "   Asynchronous feed"};
}

void tst_CatalogueTranslations::options()
{
    QFETCH(QString, locale);
    QFETCH(QString, builder);
    QFETCH(QByteArray, key);
    QFETCH(QStringList, items);

    LocaleScope scope(locale);
    ZRVLT6150MAXCam root;
    std::unique_ptr<ZRDeviceInterface> driver;
    if (builder == QLatin1String("model")) {
        driver.reset(root.initInstance());
    } else {
        // Builders outside the model's catalogue translate through the
        // application's translators, here the model root object's.
        const QMap<QString, Builder> builders{{"sp1_157", &ZRCommonInterface::sp1_157},
                                              {"sp2_157", &ZRCommonInterface::sp2_157},
                                              {"feed_157", &ZRCommonInterface::feed_157}};
        driver = std::make_unique<ZRCommonInterface>();
        (root.*builders.value(builder))(driver.get());
    }
    ZRDeviceProperty *record = driver->property_ptr(key.constData());
    QVERIFY(record);
    const QString option = record->property("WIDGET").toJsonObject().value("option").toString();
    QCOMPARE(option.split(QLatin1Char(';')), items);
}

QTEST_GUILESS_MAIN(tst_CatalogueTranslations)
#include "tst_catalogue_translations.moc"
