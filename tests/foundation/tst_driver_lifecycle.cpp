// Driver objects: base operations, record storage, destruction, language.
#include <QtTest>

#include "RecordPointer.h"
#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRVLT6150MAXCam.h"

// Declared by hand for buildDate(); the parameter must match the definition, or the program does
// not link.
QString zr_format_build_date(const QString &text);

using T = ZRDeviceInterface;

// Checks how driver objects behave from construction to deletion. Records are kept as dynamic
// properties of the driver, next to whatever values a host sets there, and the tests follow them
// through lookup, replacement and deletion, counting destroyed() signals to prove that each record
// dies exactly once. The language tests depend on the process environment, because the system
// locale decides which translation a new driver picks.
class tst_DriverLifecycle : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls this after each test function and each data row. It undoes the default locale
    // that language() sets, so that locale cannot leak into the next run.
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void bareInterface();
    void propertyLookup();
    void baseChannelRecordReplacedNotLost();
    void destructionDeletesEachRecordOnce();
    void buildDate_data();
    void buildDate();
    void language_data();
    void language();
};

// The base class answers every operation with a neutral result: false, 0, empty or null. The calls
// without a check of their own pass by returning, and the last two checks show that they left no
// property behind.
void tst_DriverLifecycle::bareInterface()
{
    T bare;
    QVERIFY(!bare.connectDevice());
    QVERIFY(bare.userProperty().isEmpty());
    QVERIFY(bare.sysProperty().isEmpty());
    QCOMPARE(bare.icon(), 0);
    QVERIFY(!bare.initInstance());
    // The literal is split after \x02 because a hex escape takes in all hex digits that follow;
    // "\x0212" would be one escape. The frame is 12 bytes long with both delimiters, as its length
    // field says.
    bare.sendCMD("\x02" "12;CCMD;2;\x03");
    bare.startTask();
    bare.stopTask();
    bare.move(1, 1);
    bare.setNuvelaCloud(nullptr, "code");
    QVERIFY(bare.dynamicPropertyNames().isEmpty());
    QVERIFY(!bare.property_ptr("STATUS"));
}

// property_ptr() returns null both for a key that was never set and for a key whose property holds
// something other than a record.
void tst_DriverLifecycle::propertyLookup()
{
    ZRCommonInterface driver;
    auto *record = new ZRDeviceProperty;
    driver.store_record("STATUS", record);
    driver.setProperty("HOST_TEXT", QString("not a record"));
    QCOMPARE(driver.property_ptr("STATUS"), record);
    QVERIFY(!driver.property_ptr("HOST_TEXT"));
    QVERIFY(!driver.property_ptr("NEVER_SET"));
}

void tst_DriverLifecycle::baseChannelRecordReplacedNotLost()
{
    auto *base = new T;
    // An ordinary property set first, so that the order check further down has something in front
    // of the channel records.
    base->setProperty("FIRST", 1);
    base->setUSBPath("/dev/ttyACM0");
    ZRDeviceProperty *first = zr::recordFromVariant(base->property("USB"));
    QVERIFY(first);
    QCOMPARE(first->value().toString(), QString("USB"));
    QCOMPARE(first->label(), QString("/dev/ttyACM0"));
    QCOMPARE(first->cmd_type(), T::UnCMD);
    QVERIFY(first->uint().isEmpty());

    QSignalSpy firstGone(first, &QObject::destroyed);
    // Setting the path again builds a new record and does not relabel the old one. The base object
    // keeps the old record alive until its own destruction.
    base->setUSBPath("/dev/ttyACM1");
    base->setIPAddress("127.0.0.1");
    ZRDeviceProperty *second = zr::recordFromVariant(base->property("USB"));
    QVERIFY(second && second != first);
    QCOMPARE(second->label(), QString("/dev/ttyACM1"));
    QCOMPARE(first->label(), QString("/dev/ttyACM0")); // still alive for a host that holds it
    QCOMPARE(zr::recordFromVariant(base->property("TCP"))->value().toString(), QString("TCP"));
    // Dynamic properties are listed in the order they were first set; replacing the USB record
    // keeps its place.
    QCOMPARE(base->dynamicPropertyNames(), (QList<QByteArray>{"FIRST", "USB", "TCP"}));

    // The spies outlive the records, so the deletions can be counted afterwards without touching
    // the dead pointers.
    QSignalSpy secondGone(second, &QObject::destroyed);
    delete base;
    QCOMPARE(firstGone.count(), 1);
    QCOMPARE(secondGone.count(), 1);
}

void tst_DriverLifecycle::destructionDeletesEachRecordOnce()
{
    auto *driver = new ZRCommonInterface;
    // Counts deletions per address. Once the records are gone, the pointers serve as hash keys and
    // are not dereferenced.
    QHash<QObject *, int> deletions;
    QList<ZRDeviceProperty *> records;
    for (int i = 0; i < 5; ++i) {
        auto *record = new ZRDeviceProperty;
        connect(record, &QObject::destroyed, this, [&deletions](QObject *o) { ++deletions[o]; });
        records << record;
        driver->store_record(QByteArray("R") + QByteArray::number(i), record);
    }
    // A child held by a composite and by the driver, and a host key between records.
    records[4]->setProperty("R3", zr::recordVariant(records[3]));
    driver->setProperty("HOST_NOTE", 42);
    // The same record under a second key is still deleted once.
    driver->setProperty("ALIAS", zr::recordVariant(records[0]));

    driver->delete_records();
    // The host's own HOST_NOTE is cleared as well, not just the keys that hold records.
    QVERIFY(driver->dynamicPropertyNames().isEmpty());
    QCOMPARE(deletions.size(), records.size());
    for (ZRDeviceProperty *record : records)
        QCOMPARE(deletions.value(record), 1);

    // The destructor must find nothing left to delete after delete_records(), so the counts stay
    // at 1.
    delete driver;
    for (ZRDeviceProperty *record : records)
        QCOMPARE(deletions.value(record), 1);
}

void tst_DriverLifecycle::buildDate_data()
{
    QTest::addColumn<QString>("compilerDate");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two-digit day") << "Dec 18 2024" << "2024 - 12 - 18";
    // The compiler's __DATE__ pads a one-digit day with a space, hence the two spaces here; the
    // output pads it with a zero.
    QTest::newRow("space-padded day") << "Dec  8 2024" << "2024 - 12 - 08";
    QTest::newRow("not a date") << "Foo 99 20x4" << "";
}

void tst_DriverLifecycle::buildDate()
{
    QFETCH(QString, compilerDate);
    QFETCH(QString, expected);
    QCOMPARE(zr_format_build_date(compilerDate), expected);
    // The real build date differs from build to build, so its shape is checked and not its value.
    QVERIFY(QRegularExpression("^\\d{4} - \\d{2} - \\d{2}$").match(T::buildDate()).hasMatch());
}

// ctest runs this program once per system locale, set through the
// environment; each run takes the row of its own locale.
void tst_DriverLifecycle::language_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("file");
    const QString system = QLocale::system().name();
    // Stops here if the process did not get the locale it was started for, for instance because
    // the system lacks it. Otherwise the run would silently test another row.
    QCOMPARE(system, qEnvironmentVariable("ZR_EXPECT_LOCALE"));
    if (system == QLatin1String("ja_JP"))
        QTest::newRow("ja_JP") << "ja_JP" << "ZR-VLT6150MAXCam_ja_JP.qm";
    else if (system == QLatin1String("zh_CN"))
        QTest::newRow("zh_CN") << "" << "";
    else
        QTest::newRow(qPrintable(system)) << "en_US" << "ZR-VLT6150MAXCam_en_US.qm";
}

void tst_DriverLifecycle::language()
{
    QFETCH(QString, code);
    QFETCH(QString, file);
    // A default locale the host set for its own use plays no part.
    QLocale::setDefault(QLocale(code == QLatin1String("ja_JP") ? QStringLiteral("zh_CN") : QStringLiteral("ja_JP")));
    // Built after the default locale was changed to a misleading one, so a driver that asked
    // QLocale() and not the system locale would report the wrong code.
    ZRVLT6150MAXCam driver;
    QCOMPARE(driver.languageCode(), code);
    if (file.isEmpty()) {
        // No "ZR-VLT6150MAXCam_.qm" exists: the source texts show.
        QVERIFY(driver.translationFile().isEmpty());
    } else {
        // The name and the last folder are compared, not the full path, which depends on where the
        // tests run.
        QCOMPARE(QFileInfo(driver.translationFile()).fileName(), file);
        QCOMPARE(QFileInfo(driver.translationFile()).dir().dirName(), QString("translations"));
    }
}

QTEST_MAIN(tst_DriverLifecycle)
#include "tst_driver_lifecycle.moc"
