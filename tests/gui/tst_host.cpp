// The reference host against the in-process cutter simulator: connecting,
// reading and writing settings through the plug-in's editors, running a job,
// jogging; screenshots of the window and both settings pages.
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include "EditorText.h"

#include <memory>

#include "ConnectionBar.h"
#include "CutterSimulator.h"
#include "DriverLoader.h"
#include "HostTranslation.h"
#include "JobPanel.h"
#include "JogPad.h"
#include "MainWindow.h"
#include "SettingsDialog.h"
#include "ZRDeviceProperty.h"

using zrtest::shownText;
using zrtest::type;

namespace {

QStringList labelTexts(QWidget *page)
{
    QStringList texts;
    for (QLabel *label : page->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// CMD writes carry SET, CCMD writes a value after the code; reads carry neither.
bool isWrite(const QByteArray &frame)
{
    return frame.contains("SET") || (frame.contains("CCMD;") && frame.contains(','));
}

} // namespace

class tst_Host : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void settingsPagesShowEveryListedRecord();
    void connectShowsLinkState();
    void connectsOverUsbPath();
    void messageLogShowsQrCodeReplies();
    void readShowsCutterValues_data();
    void readShowsCutterValues();
    void lateRepliesStillReachTheEditors();
    void writeChangesCutterRegister_data();
    void writeChangesCutterRegister();
    void writeWithoutEditsSendsNothing();
    void jogPadMovesTheHead();
    void jobRunsToHundredPercent();
    void pauseResumeAndStop();
    void qrCodeJobSendsItsCopies();
    void hostTextsFollowTheLocale_data();
    void hostTextsFollowTheLocale();
    void screenshots();

private:
    SettingsDialog *dialog() { return m_window->settingsDialog(); }
    QWidget *editor(const char *key) { return dialog()->findChild<QWidget *>(QLatin1String(key)); }
    QString writeJob(const QString &name, const QByteArray &hpgl);

    CutterSimulator m_sim;
    DriverLoader m_loader;
    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_dir;
    QTranslator m_translator;
};

void tst_Host::initTestCase()
{
    // The runs in other languages name the locale they expect, so that a
    // locale the environment failed to pass on cannot go unnoticed.
    const QString expected = qEnvironmentVariable("ZR_EXPECT_LOCALE");
    if (!expected.isEmpty())
        QCOMPARE(QLocale::system().name(), expected);
    // The host's own texts, chosen by locale as the application does.
    if (loadHostTranslation(m_translator, QLocale()))
        QCoreApplication::installTranslator(&m_translator);

    QVERIFY2(m_sim.listenTcp(), qPrintable(m_sim.errorString()));
    const QString plugin = qEnvironmentVariable("ZR_PLUGIN_FILE", DriverLoader::defaultPluginPath());
    ZRDeviceInterface *driver = m_loader.createDriver(plugin);
    QVERIFY2(driver, qPrintable(m_loader.errorString()));
    m_window = std::make_unique<MainWindow>(driver);
    m_window->show();
    dialog()->setRefreshInterval(20);
    dialog()->show();
    QVERIFY(m_dir.isValid());
}

void tst_Host::cleanupTestCase()
{
    m_window.reset();
}

// Every listed record with an editor kind gets its row on the right page,
// with its label and unit text; keys without a record are skipped.
void tst_Host::settingsPagesShowEveryListedRecord()
{
    ZRDeviceInterface *driver = m_window->driver();
    const struct
    {
        QList<QString> keys;
        QWidget *page;
    } pages[] = {{driver->userProperty(), dialog()->userPage()},
                 {driver->sysProperty(), dialog()->systemPage()}};

    int rows = 0;
    for (const auto &page : pages) {
        const QStringList labels = labelTexts(page.page);
        for (const QString &key : page.keys) {
            ZRDeviceProperty *record = driver->property_ptr(key.toLatin1().constData());
            if (!record)
                continue;
            const QString kind = record->property("WIDGET").toJsonObject().value("widget").toString();
            if (kind.isEmpty())
                continue;
            ++rows;
            QVERIFY2(page.page->findChild<QWidget *>(key), qPrintable(key));
            QVERIFY2(labels.contains(record->label()), qPrintable(key));
            if (!record->uint().isEmpty())
                QVERIFY2(labels.contains(record->uint()), qPrintable(key));
        }
    }
    QVERIFY(rows > 10);
    QVERIFY(!driver->property_ptr("DEVICE_MODEL_NAME"));
    // A group's children sit in its row, named after their keys.
    QVERIFY(dialog()->userPage()->findChild<QDoubleSpinBox *>("CAMERA_OFFSET_Y"));
    QVERIFY(dialog()->systemPage()->findChild<QLineEdit *>("WORKAREA_X"));
}

void tst_Host::connectShowsLinkState()
{
    ConnectionBar *bar = m_window->connectionBar();
    QCOMPARE(bar->status(), ZRDeviceInterface::DisConnected);
    QVERIFY(bar->connectButton()->isEnabled());

    QSignalSpy opened(&m_sim, &CutterSimulator::linkOpened);
    bar->setTcpAddress(QStringLiteral("127.0.0.1"), m_sim.tcpPort());
    QTest::mouseClick(bar->connectButton(), Qt::LeftButton);
    QTRY_COMPARE(bar->statusText(), QString("TCP CONNECTED."));
    QCOMPARE(bar->status(), ZRDeviceInterface::Working);
    QCOMPARE(m_window->driver()->property_ptr("TCP_PORT")->value().toInt(), int(m_sim.tcpPort()));
    QVERIFY(!bar->connectButton()->isEnabled());
    QTRY_COMPARE(opened.count(), 1);
    QVERIFY(m_window->messageLog()->toPlainText().contains("TCP CONNECTED."));
}

// A second driver on the simulator's pseudo-terminal, named as a USB path.
void tst_Host::connectsOverUsbPath()
{
    CutterSimulator sim;
    if (!sim.openPty())
        QSKIP(qPrintable("no pseudo-terminal: " + sim.errorString()));
    DriverLoader loader;
    std::unique_ptr<ZRDeviceInterface> driver(
        loader.createDriver(qEnvironmentVariable("ZR_PLUGIN_FILE", DriverLoader::defaultPluginPath())));
    QVERIFY(driver);
    ConnectionBar bar(driver.get());
    bar.setUsbPath(sim.ptyPath());
    QTest::mouseClick(bar.connectButton(), Qt::LeftButton);
    QTRY_COMPARE(bar.statusText(), QString("USB CONNECTED."));
    QCOMPARE(bar.status(), ZRDeviceInterface::Working);
    QCOMPARE(driver->property_ptr("USB")->value().toString(), sim.ptyPath());

    // Once a USB path is named the driver keeps to USB, and the bar says so
    // instead of pretending to try TCP.
    sim.dropLinks();
    QTRY_COMPARE(bar.status(), ZRDeviceInterface::DisConnected);
    bar.setTcpAddress(QStringLiteral("127.0.0.1"), m_sim.tcpPort());
    QTest::mouseClick(bar.connectButton(), Qt::LeftButton);
    QVERIFY(!driver->property_ptr("TCP"));
    QVERIFY(bar.statusText().contains("USB"));
}

void tst_Host::messageLogShowsQrCodeReplies()
{
    ZRDeviceInterface *driver = m_window->driver();
    driver->sendCMD(driver->property_ptr("QRCODE_FILE")->get_cmd_bytes());
    QTRY_VERIFY2(m_window->messageLog()->toPlainText().contains("QR-SIM-0001"),
                 qPrintable(m_window->messageLog()->toPlainText()));
}

void tst_Host::readShowsCutterValues_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("shown");

    // The simulator's factory registers, in display units. The cutting
    // quality is left out: replies under its code reach no record.
    QTest::newRow("SP1_SPEED 200 shown 300") << QByteArray("SP1_SPEED") << "300";
    QTest::newRow("SP2_PRESSURE 250") << QByteArray("SP2_PRESSURE") << "250";
    QTest::newRow("CAMERA_OFFSET_X -500 shown -2.5") << QByteArray("CAMERA_OFFSET_X") << "-2.5";
    QTest::newRow("CAMERA_OFFSET_Y 7000 shown 35") << QByteArray("CAMERA_OFFSET_Y") << "35";
    QTest::newRow("TOOL_SPACE_Y -600 shown -3") << QByteArray("TOOL_SPACE_Y") << "-3";
    QTest::newRow("PLATFORM_OFFSET 200") << QByteArray("PLATFORM_OFFSET") << "200";
    QTest::newRow("WORKAREA_X 1200 shown 600") << QByteArray("WORKAREA_X") << "600";
    QTest::newRow("SCALE_Y 10000 shown 1") << QByteArray("SCALE_Y") << "1";
    QTest::newRow("FIRMWARE from DEVICE_INFO") << QByteArray("FIRMWARE") << "FW3.4.1";
    QTest::newRow("DEVICE_ID from DEVICE_INFO") << QByteArray("DEVICE_ID") << "SIM6150-0001";
    QTest::newRow("DEVICE_CONFIG_NO from DEVICE_INFO") << QByteArray("DEVICE_CONFIG_NO") << "CFG06";
    QTest::newRow("DEVICE_UNIQUE_ID") << QByteArray("DEVICE_UNIQUE_ID") << m_sim.uniqueId();
}

void tst_Host::readShowsCutterValues()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, shown);

    QWidget *field = editor(key.constData());
    QVERIFY(field);
    QTest::mouseClick(dialog()->readButton(), Qt::LeftButton);
    QTRY_COMPARE(shownText(field), shown);
}

void tst_Host::lateRepliesStillReachTheEditors()
{
    m_sim.setReplyDelay(300);
    m_sim.setCmdRegister(4, 260);
    QTest::mouseClick(dialog()->readButton(), Qt::LeftButton);
    QTRY_COMPARE(shownText(editor("SP2_PRESSURE")), QString("260"));
    m_sim.setReplyDelay(0);
    m_sim.setCmdRegister(4, 250);
    QTest::mouseClick(dialog()->readButton(), Qt::LeftButton);
    QTRY_COMPARE(shownText(editor("SP2_PRESSURE")), QString("250"));
}

void tst_Host::writeChangesCutterRegister_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("stored");

    QTest::newRow("write SP1_PRESSURE 321") << QByteArray("SP1_PRESSURE") << "321" << 2 << 321;
    // Back to the value before the last change: the record stores it without
    // a signal, and the write must still go out.
    QTest::newRow("write SP1_PRESSURE back to 150") << QByteArray("SP1_PRESSURE") << "150" << 2 << 150;
    QTest::newRow("write SP1_PRESSURE 321 again") << QByteArray("SP1_PRESSURE") << "321" << 2 << 321;
    QTest::newRow("write SP2_SPEED 450 as 300") << QByteArray("SP2_SPEED") << "450" << 3 << 300;
    QTest::newRow("write WORK_MODE precision") << QByteArray("WORK_MODE") << "2" << 27 << 2;
    QTest::newRow("write CAMERA_OFFSET_X 1.25 as 250") << QByteArray("CAMERA_OFFSET_X") << "1.25" << 11 << 250;
    QTest::newRow("write WORKAREA_X 700 as 1400") << QByteArray("WORKAREA_X") << "700" << 28 << 1400;
}

void tst_Host::writeChangesCutterRegister()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, typed);
    QFETCH(int, code);
    QFETCH(int, stored);

    QWidget *field = editor(key.constData());
    QVERIFY(field);
    type(field, typed);
    QTest::mouseClick(dialog()->writeButton(), Qt::LeftButton);
    QTRY_COMPARE(int(m_sim.cmdRegister(code)), stored);
}

void tst_Host::writeWithoutEditsSendsNothing()
{
    // Show what the cutter holds now, so the editors match the records.
    QTest::mouseClick(dialog()->readButton(), Qt::LeftButton);
    QTRY_COMPARE(shownText(editor("SP1_PRESSURE")), QString("321"));
    QTest::qWait(100);

    QSignalSpy frames(&m_sim, &CutterSimulator::frameReceived);
    QTest::mouseClick(dialog()->writeButton(), Qt::LeftButton);
    QTest::qWait(100);
    for (const QList<QVariant> &frame : std::as_const(frames))
        QVERIFY2(!isWrite(frame.at(0).toByteArray()), frame.at(0).toByteArray().constData());

    // A platform offset edit goes out under its own write code.
    type(editor("PLATFORM_OFFSET"), "500");
    QTest::mouseClick(dialog()->writeButton(), Qt::LeftButton);
    QTRY_COMPARE(m_sim.ccmdRegister(69), QStringList{"500"});
}

void tst_Host::jogPadMovesTheHead()
{
    JogPad *pad = m_window->jogPad();
    QTest::mouseClick(pad->setOriginButton(), Qt::LeftButton);
    QTRY_COMPARE(int(m_sim.cmdRegister(87)), 1);
    QTest::mouseClick(pad->rightButton(), Qt::LeftButton);
    QTest::mouseClick(pad->upButton(), Qt::LeftButton);
    QTest::mouseClick(pad->upButton(), Qt::LeftButton);
    QTRY_COMPARE(m_sim.headPosition(), QPointF(10, 20));
    QTest::mouseClick(pad->downButton(), Qt::LeftButton);
    QTRY_COMPARE(m_sim.headPosition(), QPointF(10, 10));
    QTest::mouseClick(pad->returnToOriginButton(), Qt::LeftButton);
    QTRY_COMPARE(int(m_sim.cmdRegister(93)), 1);
    QTRY_COMPARE(m_sim.headPosition(), QPointF(0, 0));
}

QString tst_Host::writeJob(const QString &name, const QByteArray &hpgl)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(hpgl);
    return path;
}

void tst_Host::jobRunsToHundredPercent()
{
    JobPanel *panel = m_window->jobPanel();
    m_sim.setSpeedUp(20);
    QSignalSpy started(&m_sim, &CutterSimulator::jobStarted);
    panel->setMode(JobPanel::PlainJob);
    panel->setCopies(2);
    panel->setJobFile(writeJob("square.plt", "IN;SP2;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;"));
    QTest::mouseClick(panel->startButton(), Qt::LeftButton);

    QTRY_COMPARE(started.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(panel->progressBar()->value(), 100, 15000);
    const QString done = QCoreApplication::translate("JobPanel", "%1: %2 of %3 copies done, %4% (state %5)")
                             .arg(m_sim.jobFileName(), "2", "2")
                             .arg(100)
                             .arg(int(CutterSimulator::JobIdle));
    QCOMPARE(panel->statusText(), done);
    QCOMPARE(m_sim.jobStatus(), CutterSimulator::JobIdle);

    // A job file that cannot be read starts nothing.
    panel->setJobFile(m_dir.filePath("missing.plt"));
    QTest::mouseClick(panel->startButton(), Qt::LeftButton);
    QTest::qWait(100);
    QCOMPARE(started.count(), 1);
    QCOMPARE(panel->progressBar()->value(), 100);
}

void tst_Host::pauseResumeAndStop()
{
    JobPanel *panel = m_window->jobPanel();
    m_sim.setSpeedUp(1);
    panel->setCopies(50);
    panel->setJobFile(writeJob("long.plt", "IN;SP2;PU0,0;PD40000,0,40000,40000,0,40000,0,0;PU;"));
    QTest::mouseClick(panel->startButton(), Qt::LeftButton);
    QTRY_COMPARE(m_sim.jobStatus(), CutterSimulator::JobCutting);

    QTest::mouseClick(panel->pauseButton(), Qt::LeftButton);
    QTRY_COMPARE(m_sim.jobStatus(), CutterSimulator::JobPaused);
    QTest::mouseClick(panel->resumeButton(), Qt::LeftButton);
    QTRY_COMPARE(m_sim.jobStatus(), CutterSimulator::JobCutting);
    QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
    QTRY_COMPARE(m_sim.jobStatus(), CutterSimulator::JobStopped);

    // Stopping also closes the job on the driver's side.
    ZRDeviceProperty *task = m_window->driver()->property_ptr("TASK");
    QVERIFY(task);
    QVERIFY(!m_window->driver()->property_ptr("TASK_START_TIME")->value().toDateTime().isValid());
}

void tst_Host::qrCodeJobSendsItsCopies()
{
    JobPanel *panel = m_window->jobPanel();
    ZRDeviceInterface *driver = m_window->driver();
    panel->setMode(JobPanel::QrCodeJob);
    panel->setCopies(3);
    QTest::mouseClick(panel->startButton(), Qt::LeftButton);
    QCOMPARE(driver->property_ptr("TASK_MODE")->value().toInt(), 1);
    QTRY_COMPARE(m_sim.ccmdRegister(54), QStringList{"3"});
    QCOMPARE(driver->property_ptr("QRCODE_COPIES")->value().toInt(), 3);
    panel->setMode(JobPanel::PlainJob);
}

void tst_Host::hostTextsFollowTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("start");

    QTest::newRow("ja_JP") << "ja_JP" << true << QString::fromUtf8("開始");
    QTest::newRow("en_US keeps the source texts") << "en_US" << false << "Start";
    QTest::newRow("fr_FR falls back to English") << "fr_FR" << false << "Start";
}

void tst_Host::hostTextsFollowTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(bool, loaded);
    QFETCH(QString, start);

    // Only the translator of this row is in force.
    QCoreApplication::removeTranslator(&m_translator);
    QTranslator translator;
    QCOMPARE(loadHostTranslation(translator, QLocale(locale)), loaded);
    if (loaded)
        QCoreApplication::installTranslator(&translator);
    JobPanel panel(m_window->driver());
    QCoreApplication::removeTranslator(&translator);
    if (!m_translator.isEmpty())
        QCoreApplication::installTranslator(&m_translator);
    QCOMPARE(panel.startButton()->text(), start);
}

// Pictures for a human check that every setting shows its label, editor and
// unit; runs in other languages add their locale to the file names.
void tst_Host::screenshots()
{
    const QString folder = qEnvironmentVariable("ZR_BUILD_DIR", QDir::currentPath()) + "/screenshots";
    QVERIFY(QDir().mkpath(folder));
    const QString suffix = qEnvironmentVariable("ZR_SCREENSHOT_SUFFIX");

    // Show the cutter's values, then take the pictures.
    QTest::mouseClick(dialog()->readButton(), Qt::LeftButton);
    QTRY_COMPARE(shownText(editor("FIRMWARE")), QString("FW3.4.1"));
    QTest::qWait(100);

    const QList<QPair<QWidget *, QString>> shots{
        {m_window.get(), "zr-host-main"},
        {dialog(), "zr-host-settings-user"},
        {dialog(), "zr-host-settings-system"}};
    for (qsizetype i = 0; i < shots.size(); ++i) {
        if (shots.at(i).first == dialog())
            dialog()->pages()->setCurrentIndex(int(i) - 1);
        const QPixmap shot = shots.at(i).first->grab();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(folder + "/" + shots.at(i).second + suffix + ".png"));
    }
}

QTEST_MAIN(tst_Host)
#include "tst_host.moc"
