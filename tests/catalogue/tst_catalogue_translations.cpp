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

// Checks translations from two sides: the .ts files are compared with a fresh extraction of the
// source texts, and driver records are built and read back to see which text reached them.
// readTs() turns both kinds of .ts file into the same map, so the comparison is a lookup by
// context and source. The record tests depend on the locale of the process: their data functions
// add only the rows that match it. A complete check therefore takes one run for each locale named
// in the tables.
struct Message
{
    QString translation;
    QString type; // "unfinished", "vanished", "obsolete" or empty
};

// (context, source) -> translation, as lupdate and lrelease read a .ts file.
using Catalogue = QMap<QPair<QString, QString>, Message>;

// Streams the file and stores one entry per translation element. On failure it sets *error and
// returns what it has read so far. It does not clear *error on success, so the caller must pass in
// an empty string.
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
            // Clearing the context lets the next name element fill it; while it is set, further
            // name elements are ignored.
            context.clear();
        } else if (xml.name() == QLatin1String("name") && context.isEmpty()) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            source.clear();
            message = {};
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attribute has to be read first, because readElementText() moves the reader on to
            // the closing tag. By now the source must have been read, since the pair forms the
            // key; a second message with the same pair replaces the first.
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            message.translation = xml.readElementText();
            result.insert({context, source}, message);
        }
    }
    // Besides malformed XML this catches a child element inside a text element, which
    // readElementText() treats as an error by default.
    if (xml.hasError())
        *error = path + QStringLiteral(": ") + xml.errorString();
    return result;
}

// Returns the prefix itself, not its length, so a tab in place of a space also counts as a
// difference. For "   Balanced" the result is three spaces; for a text without indent it is empty.
QString leadingSpaces(const QString &text)
{
    qsizetype n = 0;
    while (n < text.size() && text.at(n).isSpace())
        ++n;
    return text.left(n);
}

// The driver takes its language from the system locale, which ctest sets
// through the environment for each run of this program; the rows of other
// locales belong to the other runs.
bool forThisRun(const char *locale)
{
    return QLocale::system().name() == QLatin1String(locale);
}

} // namespace

class tst_CatalogueTranslations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everySourceTextTranslated();
    void labels_data();
    void labels();
    void options_data();
    void options();
};

void tst_CatalogueTranslations::initTestCase()
{
    // The environment took effect: the rows of this run are not silently left out.
    QCOMPARE(QLocale::system().name(), qEnvironmentVariable("ZR_EXPECT_LOCALE"));
}

void tst_CatalogueTranslations::everySourceTextTranslated()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString extracted = dir.filePath(QStringLiteral("sources.ts"));
    QProcess lupdate;
    // The directory names passed below are relative, so they resolve only from the source root.
    lupdate.setWorkingDirectory(QStringLiteral(ZR_SOURCE_DIR));
    // Merging the channels puts error output into the readAll() text shown when the tool fails.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(ZR_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral("interface"), QStringLiteral("property"), QStringLiteral("driver"),
                   QStringLiteral("catalogue"), QStringLiteral("cloud"), QStringLiteral("plugin"),
                   QStringLiteral("-ts"), extracted});
    // Also returns false when the tool could not be started, and errorString() then gives the
    // reason. The limit is two minutes.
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
    // The comparison is exact in both directions: a class that starts or stops using tr() in the
    // scanned directories makes it fail until this set is adjusted.
    QCOMPARE(contexts, (QSet<QString>{"ZRCommonInterface", "ZRDeviceInterface", "ZRVLT6150MAXCam"}));

    // Problems are collected rather than checked one at a time, so a single run lists them for
    // both languages.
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
                // Without an entry the iterator points at the end and must not be dereferenced by
                // the checks below.
                continue;
            }
            // A finished message has no type attribute, so anything found here, such as
            // "unfinished", is a problem even if a text is present.
            if (!found->type.isEmpty())
                problems << where + QStringLiteral(": ") + found->type;
            if (found->translation.isEmpty())
                problems << where + QStringLiteral(": empty");
            // Option texts are joined with ";" and split again by the editor,
            // and their leading spaces indent the choices.
            if (leadingSpaces(found->translation) != leadingSpaces(source))
                problems << where + QStringLiteral(": leading spaces differ");
            // A source such as "Balanced" translated with a semicolon inside would turn into two
            // choices, and every later choice would move by one.
            if (found->translation.contains(QLatin1Char(';')) != source.contains(QLatin1Char(';')))
                problems << where + QStringLiteral(": \";\" added or lost");
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void tst_CatalogueTranslations::labels_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("unit");

    struct Row
    {
        const char *locale;
        const char *key;
        const char *label;
        const char *unit;
    };
    static const Row rows[] = {
        // One text of each context the model's rows use, plus the translated units.
        {"ja_JP", "CAMERA_OFFSET", "カメラオフセット", "(mm x mm)"},
        {"ja_JP", "SP1_SPEED", "罫線速度", "(mm/s)"},
        {"ja_JP", "QRCODE_COPIES", "部数", "部"},
        {"ja_JP", "LAST_TIME", "", ""},
        {"en_US", "CAMERA_OFFSET", "Camera offset", "(mm x mm)"},
        {"en_US", "SP1_SPEED", "Crease speed", "(mm/s)"},
        {"en_US", "HEARTBEAT", "Heartbeat", "seconds"},
        // Any locale other than Japanese and Chinese reads English.
        {"fr_FR", "SP2_PRESSURE", "Cut pressure", "(gf)"},
        {"fr_FR", "HEARTBEAT", "Heartbeat", "seconds"},
        // Chinese has no file of its own: the source texts show.
        {"zh_CN", "CAMERA_OFFSET", "摄像头偏移", "(mm x mm)"},
        {"zh_CN", "SP1_SPEED", "压痕速度", "(mm/s)"},
        {"zh_CN", "HEARTBEAT", "心跳", "秒"},
    };
    for (const Row &row : rows) {
        // The row is named after locale and key, for example "ja_JP SP1_SPEED". The literals hold
        // UTF-8, so the label and the unit are decoded as such.
        if (forThisRun(row.locale))
            QTest::addRow("%s %s", row.locale, row.key)
                << QByteArray(row.key) << QString::fromUtf8(row.label) << QString::fromUtf8(row.unit);
    }
}

void tst_CatalogueTranslations::labels()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, label);
    QFETCH(QString, unit);

    ZRVLT6150MAXCam root;
    // The test owns the driver that initInstance() returns. Being declared after root, it is
    // destroyed before it.
    std::unique_ptr<ZRDeviceInterface> driver(root.initInstance());
    ZRDeviceProperty *record = driver->property_ptr(key.constData());
    // QVERIFY leaves the function when the key is unknown, so the comparisons below never see a
    // null record.
    QVERIFY(record);
    QCOMPARE(record->label(), label);
    QCOMPARE(record->uint(), unit);
}

void tst_CatalogueTranslations::options_data()
{
    QTest::addColumn<QString>("builder");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QStringList>("items");

    struct Row
    {
        const char *locale;
        const char *builder;
        const char *key;
        QStringList items;
    };
    // Items are written with their indent, because the test compares complete strings: "Drag
    // knife" and "  Drag knife" would be different choices.
    const Row rows[] = {
        {"ja_JP", "model", "WORK_MODE", {"   速度優先", "   バランス", "   精度優先"}},
        {"en_US", "model", "WORK_MODE", {"   Speed first", "   Balanced", "   Precision first"}},
        {"fr_FR", "model", "WORK_MODE", {"   Speed first", "   Balanced", "   Precision first"}},
        {"zh_CN", "model", "WORK_MODE", {"   速度优先", "   平衡", "   精度优先"}},
        {"ja_JP", "sp1_157", "SP1_TOOL", {"  ドラッグナイフ", "  スイベルナイフ"}},
        {"en_US", "sp2_157", "SP2_TOOL", {"Drag knife", "Swivel knife"}},
        {"en_US", "feed_157", "FEED_MODEL", {"   Synchronous feed", "   Asynchronous feed"}},
    };
    for (const Row &row : rows) {
        if (forThisRun(row.locale))
            QTest::addRow("%s %s %s", row.locale, row.builder, row.key)
                << QString::fromLatin1(row.builder) << QByteArray(row.key) << row.items;
    }
}

void tst_CatalogueTranslations::options()
{
    QFETCH(QString, builder);
    QFETCH(QByteArray, key);
    QFETCH(QStringList, items);

    // Root exists before any builder runs and, being declared first, outlives the driver.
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
        // The builder is called on root but fills the separate, empty driver passed to it. An
        // unknown name would give a null member pointer here, so each builder named in the data
        // table other than "model" needs an entry in the map.
        driver = std::make_unique<ZRCommonInterface>();
        (root.*builders.value(builder))(driver.get());
    }
    ZRDeviceProperty *record = driver->property_ptr(key.constData());
    QVERIFY(record);
    // A missing property or "option" value ends up as an empty string, which splits into one empty
    // item and so matches no row. A text "   A;   B" splits into "   A" and "   B", indents kept.
    const QString option = record->property("WIDGET").toJsonObject().value("option").toString();
    QCOMPARE(option.split(QLatin1Char(';')), items);
}

QTEST_GUILESS_MAIN(tst_CatalogueTranslations)
#include "tst_catalogue_translations.moc"
