// Value checks on the model's own records: ranges, kinds, choices, unsigned
// registers, the heartbeat, text that a frame cannot carry, and the display
// conversion of each editor, which agrees with the record's own editor.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

#include "ZRDeviceProperty.h"
#include "ZRPluginLoader.h"
#include "ZRRecords.h"
#include "ZRValueCheck.h"
#include "ZRHostTranslation.h"

// Holds the host library's value check against the plug-in's real records. initTestCase loads the
// plug-in and creates one driver, which the later tests share; they look records up in it with
// ZRRecords::find. ZRValueCheck::check turns typed text into a device value, a display text and a
// rounded flag, or into an error. Comparison with the editors works on a copy of each record,
// because setting values on the shared driver would reach the tests that follow. The last two
// tests cover the loader's search and translated messages.
class tst_Values : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void agreesWithTheEditor_data();
    void agreesWithTheEditor();
    void loaderNamesWhereItLooked();
    void messagesInJapanese();

private:
    // Declared before m_driver and so destroyed after it: the driver's code lives in the library
    // this loads.
    ZRPluginLoader m_loader;
    std::unique_ptr<ZRDeviceInterface> m_driver;
};

void tst_Values::initTestCase()
{
    // A failure here makes Qt Test skip the other tests, so they can rely on m_driver being set.
    QVERIFY2(m_loader.load(qEnvironmentVariable("ZR_PLUGIN_FILE")), qPrintable(m_loader.errorString()));
    m_driver.reset(m_loader.createDriver());
    QVERIFY(m_driver);
}

void tst_Values::accepted_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("device");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("rounded");

    QTest::newRow("speed, exact step") << "SP1_SPEED" << "150" << QVariant(100u) << "150" << false;
    // 151 / 1.5 is 100.67; the fraction is dropped, so the device gets 100 and the display goes
    // back to 150. The key in lower case must find the same record.
    QTest::newRow("speed, between steps") << "sp1_speed" << "151" << QVariant(100u) << "150" << true;
    QTest::newRow("scale 1.001") << "SCALE_X" << "1.001" << QVariant(10010u) << "1.001" << false;
    // 1.00015 x 10000 is 10001.5, which goes up to 10002 and shows as 1.0002. Unlike the speed,
    // the scale is rounded to the nearest step, not cut.
    QTest::newRow("scale beyond the step") << "SCALE_X" << "1.00015" << QVariant(10002u) << "1.0002" << true;
    // The device counts in halves: 650 x 2 = 1300.
    QTest::newRow("work area") << "WORKAREA_X" << "650" << QVariant(1300u) << "650" << false;
    // 200 device steps make one unit, so -2.5 becomes -500, and the display has three decimals.
    QTest::newRow("negative offset") << "CAMERA_OFFSET_X" << "-2.5" << QVariant(-500) << "-2.500" << false;
    QTest::newRow("choice by number") << "WORK_MODE" << "2" << QVariant(2u) << QString() << false;
    QTest::newRow("heartbeat") << "HEARTBEAT" << "5" << QVariant(5) << "5" << false;
    QTest::newRow("text setting") << "DEVICE_ID" << "ZR-0042" << QVariant(QStringLiteral("ZR-0042")) << "ZR-0042"
                                  << false;
}

void tst_Values::accepted()
{
    QFETCH(QString, key);
    QFETCH(QString, typed);
    ZRDeviceProperty *record = ZRRecords::find(m_driver.get(), key);
    QVERIFY(record);
    const ZRValueCheck::Result r = ZRValueCheck::check(record, typed, key);
    QVERIFY2(r.ok, qPrintable(r.error));
    QFETCH(QVariant, device);
    QFETCH(QString, shown);
    QFETCH(bool, rounded);
    QCOMPARE(r.device, device);
    if (!shown.isEmpty()) // a choice shows its translated text
        QCOMPARE(r.display, shown);
    QCOMPARE(r.rounded, rounded);
}

void tst_Values::refused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("cause");

    QTest::newRow("above the spin box") << "SP1_SPEED" << "1051" << "out of range";
    QTest::newRow("below the spin box") << "SP1_SPEED" << "9" << "out of range";
    QTest::newRow("not a whole number") << "SP1_PRESSURE" << "1.5" << "whole number";
    // This parses as a valid number, so the range has to stop it before it is converted to an
    // integer that cannot hold it.
    QTest::newRow("scale 1e30") << "SCALE_X" << "1e30" << "out of range";
    QTest::newRow("negative scale") << "SCALE_X" << "-1" << "negative";
    QTest::newRow("not a number") << "WORKAREA_Y" << "wide" << "number";
    // 32767.5 x 2 = 65535, the largest value of an unsigned 16-bit register.
    QTest::newRow("work area of seven digits") << "WORKAREA_X" << "1234567" << "at most 32767.5";
    QTest::newRow("not a choice") << "WORK_MODE" << "7" << "choose one of";
    QTest::newRow("heartbeat 0") << "HEARTBEAT" << "0" << "at least 1";
    // ETX ends a frame and the semicolon separates its fields, so neither can be part of a text
    // value; the next row tests the separator alone.
    QTest::newRow("text with ETX") << "DEVICE_ID" << QStringLiteral("X\x03\x02;CMD;SET125:2;") << "ETX";
    QTest::newRow("text with a separator") << "PCB_ID" << "a;b" << "separates";
    // A group has no value of its own, so the error names a member that can be set instead.
    QTest::newRow("a group") << "CAMERA_OFFSET" << "1" << "CAMERA_OFFSET_X";
    // This row and the two after it are refused for the kind of record, whatever the value.
    QTest::newRow("a job record") << "TASK_PLT" << "IN;" << "job";
    QTest::newRow("job control") << "TASK_STOP" << "2" << "job command";
    QTest::newRow("read-only") << "DEVICE_UNIQUE_ID" << "x" << "read-only";
}

void tst_Values::refused()
{
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, cause);
    ZRDeviceProperty *record = ZRRecords::find(m_driver.get(), key);
    QVERIFY(record);
    const ZRValueCheck::Result r = ZRValueCheck::check(record, typed, key);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(cause), qPrintable(r.error));
    // The message must name the key, so that a caller who checks several values can tell which one
    // was refused.
    QVERIFY(r.error.contains(key));
}

// The text the host library shows for a device value is what the record's
// editor shows for it, and a value typed there is what the editor stores.
void tst_Values::agreesWithTheEditor_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("device");
    QTest::addColumn<QString>("typed");

    QTest::newRow("scale 10010, typed 1.001") << "SCALE_X" << QVariant(10010u) << "1.001";
    QTest::newRow("scale 10000, typed 0.9999") << "SCALE_Y" << QVariant(10000u) << "0.9999";
    // 2469134 / 2 = 1234567 has more than the six significant digits that QString::number gives by
    // default. Such a value is refused when typed but can still be shown, and both sides must then
    // show the same text.
    QTest::newRow("work area of seven digits") << "WORKAREA_X" << QVariant(2469134u) << "650";
    QTest::newRow("work area 1300, typed 700") << "WORKAREA_Y" << QVariant(1300u) << "700";
    // 101 x 1.5 = 151.5 does not fit a whole-number editor, so both sides have to drop or round
    // the half alike.
    QTest::newRow("speed 101, typed 151") << "SP1_SPEED" << QVariant(101u) << "151";
    QTest::newRow("offset -500, typed 1.25") << "CAMERA_OFFSET_X" << QVariant(-500) << "1.25";
    QTest::newRow("work mode 2, typed 0") << "WORK_MODE" << QVariant(2u) << "0";
    QTest::newRow("device id") << "DEVICE_ID" << QVariant(QStringLiteral("ZR-0042")) << "ZR-0043";
}

void tst_Values::agreesWithTheEditor()
{
    QFETCH(QString, key);
    QFETCH(QVariant, device);
    QFETCH(QString, typed);
    const ZRDeviceProperty *original = ZRRecords::find(m_driver.get(), key);
    QVERIFY(original);
    // A copy with the record's codes and editor, so the driver stays untouched.
    ZRDeviceProperty record(*original);
    record.setProperty("WIDGET", original->property("WIDGET"));
    record.setValue(device);

    // Declared after the record, so the editor inside it is destroyed while the record still
    // exists.
    QWidget parent;
    // A layout constructed with a widget installs itself there and belongs to it, so it needs no
    // delete.
    new QVBoxLayout(&parent);
    record.create_ui_ctrl(&parent, key, false);
    // A void pointer carries no type, so the cast must name the type that was stored. From QWidget
    // on, qobject_cast can find out the actual editor class.
    auto *editor = static_cast<QWidget *>(record.property("UI_CTRL").value<void *>());
    QVERIFY(editor);
    // Moves the record's value into the editor; what is read below is the editor's own formatting.
    record.to_ui_ctrl();

    // Stays empty if the editor is none of these classes, and the comparison then fails unless the
    // display text is empty too.
    QString shown;
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        shown = edit->text();
    else if (auto *spin = qobject_cast<QSpinBox *>(editor))
        shown = QString::number(spin->value());
    else if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
        shown = QString::number(spin->value(), 'f', 3);
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        shown = combo->currentText().trimmed();
    QCOMPARE(ZRValueCheck::displayText(&record), shown);

    // Checked before the editor is touched, so the result comes from the typed text alone.
    const ZRValueCheck::Result r = ZRValueCheck::check(&record, typed, key);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Enters the same text the way the editor's class takes it. For a combo box the typed number
    // is the index of the choice.
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(typed);
    else if (auto *spin = qobject_cast<QSpinBox *>(editor))
        spin->setValue(typed.toInt());
    else if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
        spin->setValue(typed.toDouble());
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->setCurrentIndex(typed.toInt());
    // Only now does the record hold what the editor made of the input. For a speed of 151 both
    // ways must arrive at 100.
    record.from_ui_ctrl();
    // The editor stores its own type (a line edit a string); the host library
    // the record's type, whole where the register is whole.
    QVERIFY(ZRValueCheck::sameValue(&record, r.device, record.value()));
    // After the editor has stored its value, the text promised by the check must be the text the
    // record shows.
    QCOMPARE(r.display, ZRValueCheck::displayText(&record));
}

void tst_Values::loaderNamesWhereItLooked()
{
    const QString file = qEnvironmentVariable("ZR_PLUGIN_FILE");
    const QFileInfo info(file);
    // A folder as the hint stands for the plug-in inside it; relative paths work.
    QCOMPARE(ZRPluginLoader::locate(info.absolutePath()), info.absoluteFilePath());
    // The working directory belongs to the whole process, so from here on relative paths start at
    // the plug-in's folder.
    QDir::setCurrent(info.absolutePath());
    QCOMPARE(ZRPluginLoader::locate(QStringLiteral(".")), info.absoluteFilePath());
    qputenv("ZR_PLUGIN", info.absolutePath().toLocal8Bit());
    // The folder from the environment comes second when a hint is given. value(1) returns an empty
    // string if the list is shorter, so the test fails instead of crashing.
    QCOMPARE(ZRPluginLoader::candidates(QStringLiteral("/nowhere")).value(1), info.absoluteFilePath());
    // The environment is shared by the process as well, so the variable goes before the loads
    // below, which are meant to fail.
    qunsetenv("ZR_PLUGIN");

    ZRPluginLoader loader;
    QVERIFY(!loader.load(QStringLiteral("/nowhere/ZR-VLT6150MAXCam.so")));
    QVERIFY2(loader.errorString().contains(QLatin1String("/nowhere/ZR-VLT6150MAXCam.so")),
             qPrintable(loader.errorString()));
    // After a failed load createDriver() returns null, so callers can test the pointer.
    QVERIFY(!loader.createDriver());
    // A file that is no plug-in: the loader's own reason is named.
    QTemporaryFile notAPlugin(QDir::tempPath() + QStringLiteral("/zr-XXXXXX.so"));
    QVERIFY(notAPlugin.open());
    notAPlugin.write("not a library");
    // Closing writes the buffered bytes out before the loader opens the file. The file itself
    // stays until the object is destroyed.
    notAPlugin.close();
    QVERIFY(!loader.load(notAPlugin.fileName()));
    QVERIFY2(loader.errorString().contains(notAPlugin.fileName()), qPrintable(loader.errorString()));
}

void tst_Values::messagesInJapanese()
{
    // The caller owns the translator. Null means that none was installed, and the folders are then
    // printed.
    QTranslator *translator = ZRHostTranslation::install(QLocale(QLocale::Japanese, QLocale::Japan));
    QVERIFY2(translator, qPrintable(ZRHostTranslation::folders().join(", ")));
    const ZRValueCheck::Result r = ZRValueCheck::check(ZRRecords::find(m_driver.get(), "SP1_SPEED"), "2000", "SP1_SPEED");
    // Removed before the check below, which may return early: refused() looks for English words
    // and would fail under a Japanese translator. The error text was already translated during
    // check(), so it outlasts the translator.
    QCoreApplication::removeTranslator(translator);
    delete translator;
    QVERIFY2(r.error.contains(QStringLiteral("範囲外")), qPrintable(r.error));
}

// The editor tests create widgets, which need the application object that QTEST_MAIN sets up; the
// guiless variant would not do.
QTEST_MAIN(tst_Values)
#include "tst_values.moc"
