// The reference host against the in-process cutter simulator, offscreen:
// connecting and the link state, the settings dialog's read on opening and
// its writes of edited settings only, jobs with their guards, states, preview
// and work-area question, the QR-code mode, diagnostics in the log, and
// screenshots of the window, the settings dialog and a paused job.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

#include "ConnectionBar.h"
#include "ConnectionMemory.h"
#include "CutterSimulator.h"
#include "DeviceCandidates.h"
#include "DriverDiagnostics.h"
#include "EditorText.h"
#include "HostTestSupport.h"
#include "HostTranslation.h"
#include "JobPanel.h"
#include "JobPreview.h"
#include "JogPad.h"
#include "MainWindow.h"
#include "SettingsDialog.h"
#include "ZRDeviceLog.h"
#include "ZRDeviceProperty.h"
#include "ZRHostTranslation.h"
#include "ZRJob.h"
#include "ZRLink.h"
#include "ZRPluginLoader.h"

using namespace hosttest;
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

QString samplePath(const QString &name)
{
    return QStringLiteral(ZR_SOURCE_DIR "/samples/") + name;
}

// A square of `mm` millimetres a side from the origin.
QByteArray square(int mm)
{
    const QByteArray n = QByteArray::number(mm * 40);
    return "IN;SP2;PU0,0;PD" + n + ",0," + n + ',' + n + ",0," + n + ",0,0;PU0,0;";
}

} // namespace

class tst_Host : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void settingsPagesShowEveryListedRecord();
    void nothingIsKnownOrWritableBeforeARead();
    void startWhileDisconnectedSendsNothingAndSaysWhy();
    void connectFailureSaysWhy();
    void connectShowsLinkStateAndIsRemembered();
    void switchesBetweenUsbAndTcpWithoutRestart();
    void openingTheDialogReadsTheCutter_data();
    void openingTheDialogReadsTheCutter();
    void unansweredSettingsShowAsUnknown();
    void writeSendsOnlyTheEditedSettings_data();
    void writeSendsOnlyTheEditedSettings();
    void writeTheCutterDoesNotConfirmIsMarked();
    void jogPadMovesTheHead();
    void previewOfASampleJob();
    void doubleStartSendsOneJob();
    void jobTooLargeAsksBeforeCutting();
    void tooLargeJobFoundAtTheStartAsksToo();
    void pausedJobStaysPausedPastTheStallLimit();
    void fileNameFromTheCutterIsShownAsItIs();
    void qrCodeJobSendsCopiesAndJobData();
    void diagnosticsOffByDefaultOnFromTheMenu();
    void hostTextsFollowTheLocale_data();
    void hostTextsFollowTheLocale();
    void screenshots();

private:
    SettingsDialog *dialog() { return m_window->settingsDialog(); }
    QWidget *editor(const char *key) { return dialog()->editor(QLatin1String(key)); }
    JobPanel *jobs() { return m_window->jobPanel(); }
    QString writeJob(const QString &name, const QByteArray &hpgl);
    void connectWindow();
    void openDialogAndRead();
    void stopJob();
    QString shotFolder() const;

    QTemporaryDir m_dir;
    CutterSimulator m_sim;
    ZRPluginLoader m_loader;
    std::unique_ptr<MainWindow> m_window;
    QTranslator m_translator;
};

void tst_Host::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useTestSettings(m_dir.filePath("settings"));
    // The runs in other languages name the locale they expect, so that a
    // locale the environment failed to pass on cannot go unnoticed.
    const QString expected = qEnvironmentVariable("ZR_EXPECT_LOCALE");
    if (!expected.isEmpty())
        QCOMPARE(QLocale::system().name(), expected);
    if (loadHostTranslation(m_translator, QLocale()))
        QCoreApplication::installTranslator(&m_translator);
    ZRHostTranslation::install();

    QVERIFY2(m_sim.listenTcp(), qPrintable(m_sim.errorString()));
    QVERIFY2(m_loader.load(qEnvironmentVariable("ZR_PLUGIN_FILE")), qPrintable(m_loader.errorString()));
    ZRDeviceInterface *driver = m_loader.createDriver();
    QVERIFY2(driver, qPrintable(m_loader.errorString()));
    m_window = std::make_unique<MainWindow>(driver);
    m_window->show();
    dialog()->setTimeout(1500);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_Host::cleanupTestCase()
{
    m_window.reset();
}

// A job that ended is closed one turn after the driver's last report; the
// next test's Start waits for that, as an operator's would.
void tst_Host::cleanup()
{
    if (m_window && !m_window->job()->isActive())
        QTRY_VERIFY(m_window->job()->isClosed());
}

QString tst_Host::writeJob(const QString &name, const QByteArray &hpgl)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(hpgl);
    return path;
}

void tst_Host::connectWindow()
{
    ConnectionBar *bar = m_window->connectionBar();
    if (bar->state() == ZRLink::Connected)
        return;
    bar->setTcpAddress(QStringLiteral("127.0.0.1"), m_sim.tcpPort());
    QTest::mouseClick(bar->connectButton(), Qt::LeftButton);
    QTRY_COMPARE(bar->state(), ZRLink::Connected);
}

void tst_Host::openDialogAndRead()
{
    QSignalSpy read(dialog(), &SettingsDialog::readFinished);
    dialog()->hide();
    dialog()->show();
    QVERIFY(dialog()->isBusy());
    QTRY_COMPARE(read.count(), 1);
}

void tst_Host::stopJob()
{
    ZRJob *job = m_window->job();
    if (job->isActive())
        QTest::mouseClick(jobs()->stopButton(), Qt::LeftButton);
    // The next job starts once this one's record is closed.
    QTRY_VERIFY(job->isClosed());
}

QString tst_Host::shotFolder() const
{
    return qEnvironmentVariable("ZR_BUILD_DIR", QDir::currentPath()) + "/screenshots";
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
    } pages[] = {{driver->userProperty(), dialog()->userPage()}, {driver->sysProperty(), dialog()->systemPage()}};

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
    QVERIFY(dialog()->userPage()->findChild<QDoubleSpinBox *>("CAMERA_OFFSET_Y"));
    QVERIFY(dialog()->systemPage()->findChild<QLineEdit *>("WORKAREA_X"));
}

// Before any read, every editor says "unknown" rather than showing the
// catalogue's defaults, and Write can send nothing.
void tst_Host::nothingIsKnownOrWritableBeforeARead()
{
    QSignalSpy frames(&m_sim, &CutterSimulator::frameReceived);
    dialog()->show();
    QVERIFY(!dialog()->writeButton()->isEnabled());
    QVERIFY(!dialog()->readButton()->isEnabled());
    QCOMPARE(dialog()->statusText(), SettingsDialog::tr("Not connected: connect to the cutter to read its settings."));
    for (const char *key : {"SP1_SPEED", "SP2_SPEED", "CAMERA_OFFSET_X", "WORKAREA_X", "FIRMWARE"})
        QVERIFY2(dialog()->unknownKeys().contains(key), key);
    for (const char *key : {"SP1_SPEED", "CAMERA_OFFSET_X", "WORKAREA_X", "WORK_MODE", "FIRMWARE"})
        QCOMPARE(displayedText(editor(key)), SettingsDialog::tr("unknown"));
    QVERIFY(!editor("SP1_SPEED")->isEnabled());

    dialog()->writeToDevice();
    QTest::qWait(100);
    QVERIFY(frames.isEmpty());
    dialog()->hide();
}

void tst_Host::startWhileDisconnectedSendsNothingAndSaysWhy()
{
    QSignalSpy frames(&m_sim, &CutterSimulator::frameReceived);
    QVERIFY(jobs()->setJobFile(samplePath("star.plt")));
    QVERIFY(!jobs()->startButton()->isEnabled());
    QVERIFY2(jobs()->statusText().contains(JobPanel::tr("Not connected: connect to the cutter to start a job.")),
             qPrintable(jobs()->statusText()));
    jobs()->start();
    QTest::qWait(100);
    QVERIFY(frames.isEmpty());
    QCOMPARE(m_window->job()->state(), ZRJob::Idle);
    QCOMPARE(jobs()->statusText(), JobPanel::tr("Not started: the cutter is not connected. Connect first."));
    QVERIFY(m_window->messageLog()->toPlainText().contains(jobs()->statusText()));
}

void tst_Host::connectFailureSaysWhy()
{
    // A port nobody listens on any more.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();

    ConnectionBar *bar = m_window->connectionBar();
    bar->setTcpAddress(QStringLiteral("127.0.0.1"), port);
    QTest::mouseClick(bar->connectButton(), Qt::LeftButton);
    QTRY_COMPARE(bar->state(), ZRLink::Failed);
    QVERIFY2(bar->statusText().contains(ZRLink::reasonText(ZRLink::Refused)), qPrintable(bar->statusText()));
    QVERIFY(bar->statusText().contains(QString::number(port)));
    QVERIFY(bar->connectButton()->isEnabled());
    QVERIFY(!bar->disconnectButton()->isEnabled());
}

void tst_Host::connectShowsLinkStateAndIsRemembered()
{
    ConnectionBar *bar = m_window->connectionBar();
    QSignalSpy opened(&m_sim, &CutterSimulator::linkOpened);
    QSignalSpy closedLinks(&m_sim, &CutterSimulator::linkClosed);
    connectWindow();
    const QString target = QStringLiteral("127.0.0.1:%1").arg(m_sim.tcpPort());
    QCOMPARE(bar->statusText(), ConnectionBar::tr("Connected to %1.").arg(target));
    QVERIFY(!bar->connectButton()->isEnabled());
    QVERIFY(bar->disconnectButton()->isEnabled());
    QTRY_COMPARE(opened.count(), 1);
    QVERIFY(m_window->messageLog()->toPlainText().contains(bar->statusText()));

    // Disconnect ends the link; Connect brings it back on the same driver.
    QTest::mouseClick(bar->disconnectButton(), Qt::LeftButton);
    QCOMPARE(bar->state(), ZRLink::Disconnected);
    QCOMPARE(bar->statusText(), ConnectionBar::tr("Not connected."));
    QTRY_COMPARE(closedLinks.count(), 1);
    QTest::mouseClick(bar->connectButton(), Qt::LeftButton);
    QTRY_COMPARE(bar->state(), ZRLink::Connected);

    // The next run starts with the same channel.
    const ConnectionMemory memory = ConnectionMemory::load();
    QCOMPARE(memory.channel, ConnectionMemory::Tcp);
    QCOMPARE(memory.tcpHost, QString("127.0.0.1"));
    QCOMPARE(memory.tcpPort, m_sim.tcpPort());
    ZRLink otherLink(m_window->driver());
    ConnectionBar next(&otherLink);
    QCOMPARE(next.channel(), ConnectionBar::Tcp);
    QCOMPARE(next.findChild<QLineEdit *>("address")->text(), QString("127.0.0.1"));
    QCOMPARE(next.findChild<QSpinBox *>("port")->value(), int(m_sim.tcpPort()));
}

// A driver of its own on the simulator's pseudo-terminal, named as a USB
// device node, then on TCP, then on USB again, without a restart.
void tst_Host::switchesBetweenUsbAndTcpWithoutRestart()
{
    CutterSimulator sim;
    if (!sim.openPty())
        QSKIP(qPrintable("no pseudo-terminal: " + sim.errorString()));
    QVERIFY(sim.listenTcp());
    std::unique_ptr<ZRDeviceInterface> driver(m_loader.createDriver());
    QVERIFY(driver);
    ZRLink link(driver.get());
    ConnectionBar bar(&link);
    // The serial ports and printer nodes the system has, and what was typed.
    QCOMPARE(bar.deviceList()->count(), int(bar.candidates()->nodes().size()));

    bar.setUsbPath(sim.ptyPath());
    QTest::mouseClick(bar.connectButton(), Qt::LeftButton);
    QTRY_COMPARE(bar.state(), ZRLink::Connected);
    QCOMPARE(link.channel(), ZRLink::Usb);
    QVERIFY(bar.statusText().contains(sim.ptyPath()));
    QCOMPARE(ConnectionMemory::load().usbDevice, sim.ptyPath());
    QCOMPARE(ConnectionMemory::load().channel, ConnectionMemory::Usb);

    QTest::mouseClick(bar.disconnectButton(), Qt::LeftButton);
    bar.setTcpAddress(QStringLiteral("127.0.0.1"), sim.tcpPort());
    QTest::mouseClick(bar.connectButton(), Qt::LeftButton);
    QTRY_COMPARE(bar.state(), ZRLink::Connected);
    QCOMPARE(link.channel(), ZRLink::Tcp);
    QVERIFY(link.send(driver->property_ptr("SP1_SPEED")->get_cmd_bytes()));

    QTest::mouseClick(bar.disconnectButton(), Qt::LeftButton);
    bar.setUsbPath(sim.ptyPath());
    QTest::mouseClick(bar.connectButton(), Qt::LeftButton);
    QTRY_COMPARE(bar.state(), ZRLink::Connected);
    QCOMPARE(link.channel(), ZRLink::Usb);
    QTest::mouseClick(bar.disconnectButton(), Qt::LeftButton);
}

void tst_Host::openingTheDialogReadsTheCutter_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("shown");

    // The simulator's factory registers, in display units.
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
    QTest::newRow("DEVICE_UNIQUE_ID") << QByteArray("DEVICE_UNIQUE_ID") << m_sim.uniqueId();
}

void tst_Host::openingTheDialogReadsTheCutter()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, shown);

    connectWindow();
    QSignalSpy frames(&m_sim, &CutterSimulator::frameReceived);
    openDialogAndRead();
    QCOMPARE(shownText(editor(key.constData())), shown);
    QVERIFY(!dialog()->unknownKeys().contains(key));
    QVERIFY(editor(key.constData())->isEnabled());
    QVERIFY(dialog()->writeButton()->isEnabled());
    // A read only, every request once.
    const QList<QByteArray> received = framesOf(frames);
    QVERIFY(!received.isEmpty());
    QVERIFY(only(received, isWrite).isEmpty());
    const QByteArray heartbeat = m_window->driver()->property_ptr("HEARTBEAT")->get_cmd_bytes();
    const QList<QByteArray> reads = only(received, isRead, heartbeat);
    QCOMPARE(QSet<QByteArray>(reads.cbegin(), reads.cend()).size(), reads.size());
}

// A cutter that answers nothing: every readable setting is unknown, never a
// default, and Write stays off.
void tst_Host::unansweredSettingsShowAsUnknown()
{
    connectWindow();
    // A fresh driver that never had an answer, so no earlier value can show.
    std::unique_ptr<ZRDeviceInterface> driver(m_loader.createDriver());
    ZRLink link(driver.get());
    QVERIFY(link.connectTcp(QStringLiteral("127.0.0.1"), m_sim.tcpPort(), 3000));
    QTRY_COMPARE(link.state(), ZRLink::Connected);
    SettingsDialog silent(&link);
    silent.setTimeout(400);
    m_sim.setSilent(true);
    QSignalSpy read(&silent, &SettingsDialog::readFinished);
    QSignalSpy frames(&m_sim, &CutterSimulator::frameReceived);
    silent.show();
    QTRY_COMPARE(read.count(), 1);
    m_sim.setSilent(false);

    for (const char *key : {"SP1_SPEED", "SP2_PRESSURE", "CAMERA_OFFSET_X", "WORKAREA_Y", "FIRMWARE"}) {
        QVERIFY2(silent.unknownKeys().contains(key), key);
        QCOMPARE(displayedText(silent.editor(key)), SettingsDialog::tr("unknown"));
        QVERIFY(!silent.editor(key)->isEnabled());
    }
    QVERIFY(!silent.writeButton()->isEnabled());
    QVERIFY2(silent.statusText().contains("SP1_SPEED"), qPrintable(silent.statusText()));
    silent.writeToDevice();
    QTest::qWait(100);
    QVERIFY(only(framesOf(frames), isWrite).isEmpty());

    // A later read that is answered fills them in.
    silent.readFromDevice();
    QTRY_COMPARE(read.count(), 2);
    QVERIFY(!silent.unknownKeys().contains("SP1_SPEED"));
    QCOMPARE(shownText(silent.editor("SP1_SPEED")), QString("300"));
    QVERIFY(silent.writeButton()->isEnabled());
}

void tst_Host::writeSendsOnlyTheEditedSettings_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("stored");

    QTest::newRow("write SP1_PRESSURE 321") << QByteArray("SP1_PRESSURE") << "321" << 2 << 321;
    QTest::newRow("write SP1_PRESSURE back to 150") << QByteArray("SP1_PRESSURE") << "150" << 2 << 150;
    QTest::newRow("write SP2_SPEED 600 as 400") << QByteArray("SP2_SPEED") << "600" << 3 << 400;
    QTest::newRow("write CAMERA_OFFSET_X 1.25 as 250") << QByteArray("CAMERA_OFFSET_X") << "1.25" << 11 << 250;
    QTest::newRow("write WORKAREA_X 700 as 1400") << QByteArray("WORKAREA_X") << "700" << 28 << 1400;
    QTest::newRow("write WORKAREA_X back to 600") << QByteArray("WORKAREA_X") << "600" << 28 << 1200;
}

void tst_Host::writeSendsOnlyTheEditedSettings()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, typed);
    QFETCH(int, code);
    QFETCH(int, stored);

    connectWindow();
    openDialogAndRead();
    QVERIFY(dialog()->editedKeys().isEmpty());
    type(editor(key.constData()), typed);
    QCOMPARE(dialog()->editedKeys(), QStringList{QString::fromLatin1(key)});

    QSignalSpy frames(&m_sim, &CutterSimulator::frameReceived);
    QSignalSpy written(dialog(), &SettingsDialog::writeFinished);
    QTest::mouseClick(dialog()->writeButton(), Qt::LeftButton);
    QTRY_COMPARE(written.count(), 1);
    QCOMPARE(int(m_sim.cmdRegister(code)), stored);
    const QList<QByteArray> writes = only(framesOf(frames), isWrite);
    QCOMPARE(writes.size(), 1);
    QVERIFY2(writes.first().contains("SET" + QByteArray::number(code) + ':'), writes.first().constData());
    QVERIFY2(dialog()->refusedKeys().isEmpty(), qPrintable(dialog()->statusText()));
    QVERIFY(dialog()->editedKeys().isEmpty());

    // Write again without an edit: nothing goes out.
    frames.clear();
    QTest::mouseClick(dialog()->writeButton(), Qt::LeftButton);
    QTest::qWait(100);
    QVERIFY(only(framesOf(frames), isWrite).isEmpty());
    QCOMPARE(dialog()->statusText(), SettingsDialog::tr("Nothing changed: nothing was written."));
}

// A write whose answer does not come within the time limit is marked, and
// the editor shows what the record holds, not what was typed.
void tst_Host::writeTheCutterDoesNotConfirmIsMarked()
{
    connectWindow();
    openDialogAndRead();
    dialog()->setTimeout(300);
    type(editor("SP2_PRESSURE"), "333");
    m_sim.setSilent(true);
    QSignalSpy written(dialog(), &SettingsDialog::writeFinished);
    QTest::mouseClick(dialog()->writeButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 5000);
    m_sim.setSilent(false);
    dialog()->setTimeout(1500);
    QCOMPARE(dialog()->refusedKeys(), QStringList{"SP2_PRESSURE"});
    QVERIFY(!editor("SP2_PRESSURE")->toolTip().isEmpty());
    QVERIFY2(dialog()->statusText().contains("SP2_PRESSURE"), qPrintable(dialog()->statusText()));
    // A fresh read shows what the cutter holds and clears the mark.
    openDialogAndRead();
    QVERIFY(dialog()->refusedKeys().isEmpty());
    QCOMPARE(shownText(editor("SP2_PRESSURE")), QString::number(m_sim.cmdRegister(4)));
    dialog()->hide();
}

void tst_Host::jogPadMovesTheHead()
{
    connectWindow();
    JogPad *pad = m_window->jogPad();
    QVERIFY(pad->isEnabled());
    QTest::mouseClick(pad->setOriginButton(), Qt::LeftButton);
    QTRY_COMPARE(int(m_sim.cmdRegister(87)), 1);
    QTest::mouseClick(pad->rightButton(), Qt::LeftButton);
    QTest::mouseClick(pad->upButton(), Qt::LeftButton);
    QTRY_COMPARE(m_sim.headPosition(), QPointF(10, 10));
    QTest::mouseClick(pad->returnToOriginButton(), Qt::LeftButton);
    QTRY_COMPARE(m_sim.headPosition(), QPointF(0, 0));
}

// The sample star, 80 mm across, on the simulator's 600 x 1500 mm bed.
void tst_Host::previewOfASampleJob()
{
    connectWindow();
    JobPreview *preview = jobs()->preview();
    QTRY_COMPARE(preview->workArea(), QSizeF(600, 1500));
    QVERIFY(jobs()->setJobFile(samplePath("star.plt")));
    QVERIFY(preview->hasJob());
    QCOMPARE(preview->fit(), JobPreview::Fits);
    QVERIFY2(preview->extentText().contains(QStringLiteral("%1 ×").arg(jobs()->jobFile().extentMm().width(), 0, 'f', 1)),
             qPrintable(preview->extentText()));
    QVERIFY(jobs()->startButton()->isEnabled());
    QCOMPARE(jobs()->statusText(), JobPanel::tr("Ready to cut."));

    // A file that is not a job is refused before anything is sent.
    QVERIFY(!jobs()->setJobFile(writeJob("binary.plt", QByteArray("\x7f" "ELF\x01\x00\x00", 7))));
    QVERIFY(!preview->hasJob());
    QVERIFY(!jobs()->startButton()->isEnabled());
    QVERIFY(jobs()->statusText().contains(jobs()->jobFile().errorString()));
}

// Two clicks on Start in a row: one job on the cutter, one job file sent.
void tst_Host::doubleStartSendsOneJob()
{
    connectWindow();
    m_sim.setSpeedUp(40);
    QSignalSpy started(&m_sim, &CutterSimulator::jobStarted);
    QSignalSpy frames(&m_sim, &CutterSimulator::frameReceived);
    QVERIFY(jobs()->setJobFile(samplePath("box-with-creases.plt")));
    jobs()->setCopies(2);
    QTest::mouseClick(jobs()->startButton(), Qt::LeftButton);
    QTest::mouseClick(jobs()->startButton(), Qt::LeftButton);
    jobs()->start();
    QVERIFY(!jobs()->startButton()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->job()->state(), ZRJob::Finished, 20000);
    QCOMPARE(started.count(), 1);
    QCOMPARE(only(framesOf(frames), isJobFile).size(), 1);
    QCOMPARE(jobs()->progressBar()->value(), 100);
    QVERIFY2(jobs()->statusText().endsWith(JobPanel::tr("Finished: %n copies cut.", nullptr, 2)),
             qPrintable(jobs()->statusText()));
    QVERIFY(jobs()->startButton()->isEnabled());
    m_sim.setSpeedUp(1);
}

// A 2.5 m square on a 600 x 1500 mm bed: flagged in the preview, and Start
// asks first; "Do not cut" sends nothing, "Cut anyway" starts it.
void tst_Host::jobTooLargeAsksBeforeCutting()
{
    connectWindow();
    QSignalSpy frames(&m_sim, &CutterSimulator::frameReceived);
    QVERIFY(jobs()->setJobFile(writeJob("huge.plt", square(2500))));
    QCOMPARE(jobs()->preview()->fit(), JobPreview::DoesNotFit);
    QCOMPARE(jobs()->statusText(), JobPanel::tr("The job does not fit the work area; Start asks before cutting it."));
    QVERIFY(jobs()->preview()->fitText().contains(
        jobs()->jobFile().workAreaProblem(jobs()->preview()->workArea())));

    QTest::mouseClick(jobs()->startButton(), Qt::LeftButton);
    QMessageBox *question = jobs()->workAreaQuestion();
    QVERIFY(question);
    QVERIFY(question->isVisible());
    QVERIFY(!jobs()->startButton()->isEnabled());
    QTest::mouseClick(question->findChild<QPushButton *>("doNotCut"), Qt::LeftButton);
    QTRY_VERIFY(!jobs()->workAreaQuestion());
    QTest::qWait(100);
    QVERIFY(only(framesOf(frames), isJobFile).isEmpty());
    QVERIFY(!m_window->job()->isActive());

    QSignalSpy started(&m_sim, &CutterSimulator::jobStarted);
    QTest::mouseClick(jobs()->startButton(), Qt::LeftButton);
    question = jobs()->workAreaQuestion();
    QVERIFY(question);
    QTest::mouseClick(question->findChild<QPushButton *>("cutAnyway"), Qt::LeftButton);
    QTRY_COMPARE(started.count(), 1);
    QTRY_COMPARE(m_window->job()->state(), ZRJob::Running);
    stopJob();
}

// The work area was not known when Start was pressed: the job reads it, is
// refused for it, and the panel asks the same question.
void tst_Host::tooLargeJobFoundAtTheStartAsksToo()
{
    std::unique_ptr<ZRDeviceInterface> driver(m_loader.createDriver());
    ZRLink link(driver.get());
    ZRJob job(&link);
    JobPanel panel(&job, &link);
    // The read of the work area on connecting goes unanswered.
    m_sim.setSilent(true);
    QVERIFY(link.connectTcp(QStringLiteral("127.0.0.1"), m_sim.tcpPort(), 3000));
    QTRY_COMPARE(link.state(), ZRLink::Connected);
    QTest::qWait(50);
    m_sim.setSilent(false);
    QVERIFY(panel.setJobFile(writeJob("huge2.plt", square(2500))));
    QCOMPARE(panel.preview()->fit(), JobPreview::FitUnknown);

    QSignalSpy started(&m_sim, &CutterSimulator::jobStarted);
    QTest::mouseClick(panel.startButton(), Qt::LeftButton);
    QTRY_VERIFY(panel.workAreaQuestion());
    QCOMPARE(panel.preview()->fit(), JobPreview::DoesNotFit);
    QCOMPARE(started.count(), 0);
    QTest::mouseClick(panel.workAreaQuestion()->findChild<QPushButton *>("cutAnyway"), Qt::LeftButton);
    QTRY_COMPARE(started.count(), 1);
    QTRY_COMPARE(job.state(), ZRJob::Running);
    job.stop();
    QTRY_VERIFY(!job.isActive());
}

// A paused job waits for the operator however long, past the stall limit;
// the panel says so, and Resume and Stop act on it.
void tst_Host::pausedJobStaysPausedPastTheStallLimit()
{
    connectWindow();
    ZRJob *job = m_window->job();
    job->setStallLimit(400);
    m_sim.setSpeedUp(2);
    QVERIFY(jobs()->setJobFile(writeJob("long.plt", square(400))));
    QCOMPARE(jobs()->statusText(), JobPanel::tr("Ready to cut."));
    jobs()->setCopies(3);
    QTest::mouseClick(jobs()->startButton(), Qt::LeftButton);
    QTRY_COMPARE(job->state(), ZRJob::Running);
    QTRY_VERIFY(job->percent() >= 5);
    QVERIFY(jobs()->pauseButton()->isEnabled());
    QVERIFY(!jobs()->resumeButton()->isEnabled());
    // The cutter's reports carry the time left.
    QTRY_VERIFY2(job->remainingSeconds() >= 0, qPrintable(jobs()->timeText()));
    QTRY_VERIFY2(jobs()->timeText().startsWith(JobPanel::tr("Elapsed %1, about %2 left.").section('%', 0, 0)),
                 qPrintable(jobs()->timeText()));

    QTest::mouseClick(jobs()->pauseButton(), Qt::LeftButton);
    QTRY_COMPARE(job->state(), ZRJob::Paused);
    QTest::qWait(3 * job->stallLimit());
    QCOMPARE(job->state(), ZRJob::Paused);
    QCOMPARE(m_sim.jobStatus(), CutterSimulator::JobPaused);
    QVERIFY2(jobs()->statusText().contains(
                 JobPanel::tr("Paused at %1 percent, copy %2 of %3: waiting for Resume or Stop.")
                     .arg(QString::number(job->percent()), "1", "3")),
             qPrintable(jobs()->statusText()));
    QVERIFY(jobs()->resumeButton()->isEnabled());
    QVERIFY(!jobs()->pauseButton()->isEnabled());
    QVERIFY(!jobs()->startButton()->isEnabled());
    QVERIFY(!m_window->jogPad()->isEnabled());

    // The picture of a paused job, for a human check.
    QVERIFY(QDir().mkpath(shotFolder()));
    QVERIFY(m_window->grab().save(shotFolder() + "/zr-host-paused" + qEnvironmentVariable("ZR_SCREENSHOT_SUFFIX")
                                  + ".png"));

    QTest::mouseClick(jobs()->resumeButton(), Qt::LeftButton);
    QTRY_COMPARE(job->state(), ZRJob::Running);
    QTest::mouseClick(jobs()->stopButton(), Qt::LeftButton);
    QTRY_COMPARE(job->state(), ZRJob::Stopped);
    QVERIFY2(jobs()->statusText().endsWith(JobPanel::tr("Stopped at %1 percent, after %2 of %3 copies.")
                                               .arg(QString::number(job->percent()),
                                                    QString::number(job->finishedCopies()), "3")),
             qPrintable(jobs()->statusText()));
    job->setStallLimit(30000);
}

// A file name from the cutter holding "%1" stays as it is and does not take
// the place of the percent.
void tst_Host::fileNameFromTheCutterIsShownAsItIs()
{
    connectWindow();
    ZRJob *job = m_window->job();
    m_sim.setSpeedUp(1);
    QVERIFY(jobs()->setJobFile(writeJob("long2.plt", square(400))));
    jobs()->setCopies(3);
    QTest::mouseClick(jobs()->startButton(), Qt::LeftButton);
    QTRY_COMPARE(job->state(), ZRJob::Running);
    QTest::mouseClick(jobs()->pauseButton(), Qt::LeftButton);
    QTRY_COMPARE(job->state(), ZRJob::Paused);
    // A report as the cutter would send it, with a name of its own.
    emit m_window->driver()->message(ZRDeviceInterface::DevTasK, QStringLiteral("66,1,%1 100%2.plt,3,1,40,12,30,x"));
    QTRY_COMPARE(job->percent(), 40);
    QVERIFY2(jobs()->statusText().startsWith(QStringLiteral("%1 100%2.plt: ")), qPrintable(jobs()->statusText()));
    QVERIFY2(jobs()->statusText().contains(JobPanel::tr("Cutting copy %1 of %2: %3 percent.").arg("2", "3", "40")),
             qPrintable(jobs()->statusText()));
    stopJob();
}

// The QR-code mode goes through the library's job start, as zrctl's does:
// the copies under the QR-code record, then the job data as a QR-code job.
void tst_Host::qrCodeJobSendsCopiesAndJobData()
{
    connectWindow();
    QSignalSpy frames(&m_sim, &CutterSimulator::frameReceived);
    QSignalSpy started(&m_sim, &CutterSimulator::jobStarted);
    QVERIFY(jobs()->setJobFile(samplePath("label-sheet.plt")));
    jobs()->setMode(JobPanel::QrCodeJob);
    jobs()->setCopies(3);
    QTest::mouseClick(jobs()->startButton(), Qt::LeftButton);
    QTRY_COMPARE(started.count(), 1);
    QVERIFY(started.first().first().toString().startsWith("qrcode"));
    QCOMPARE(m_sim.ccmdRegister(54), QStringList{"3"});
    const QList<QByteArray> sent = framesOf(frames);
    QCOMPARE(only(sent, isJobFile).size(), 1);
    QVERIFY(only(sent, isJobFile).first().contains(";QR_PLT;"));
    stopJob();
    jobs()->setMode(JobPanel::PlainJob);
}

void tst_Host::diagnosticsOffByDefaultOnFromTheMenu()
{
    QVERIFY(!lcZRDevice().isDebugEnabled());
    QVERIFY(!m_window->diagnosticsAction()->isChecked());
    QVERIFY(!m_window->messageLog()->toPlainText().contains("ZRCommonInterface::"));

    m_window->diagnosticsAction()->trigger();
    QVERIFY(lcZRDevice().isDebugEnabled());
    QVERIFY(m_window->diagnostics()->isEnabled());
    // Any traffic makes the driver write its lines.
    connectWindow();
    m_window->link()->send(m_window->driver()->property_ptr("SP1_SPEED")->get_cmd_bytes());
    QTRY_VERIFY(m_window->messageLog()->toPlainText().contains("ZRCommonInterface::slot_tcp_socket_read"));

    m_window->diagnosticsAction()->trigger();
    QVERIFY(!lcZRDevice().isDebugEnabled());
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
    JobPanel panel(m_window->job(), m_window->link());
    QCoreApplication::removeTranslator(&translator);
    if (!m_translator.isEmpty())
        QCoreApplication::installTranslator(&m_translator);
    QCOMPARE(panel.startButton()->text(), start);
}

// Pictures for a human check: the window with a job in the preview, one
// with a job too large for the bed, and both pages of the settings dialog with the cutter's values. Runs
// in other languages add their locale to the file names.
void tst_Host::screenshots()
{
    QVERIFY(QDir().mkpath(shotFolder()));
    const QString suffix = qEnvironmentVariable("ZR_SCREENSHOT_SUFFIX");
    connectWindow();

    QVERIFY(jobs()->setJobFile(samplePath("box-with-creases.plt")));
    QVERIFY(m_window->grab().save(shotFolder() + "/zr-host-main-preview" + suffix + ".png"));
    QVERIFY(jobs()->setJobFile(writeJob("huge.plt", square(2500))));
    QVERIFY(m_window->grab().save(shotFolder() + "/zr-host-main-too-large" + suffix + ".png"));

    openDialogAndRead();
    QCOMPARE(shownText(editor("FIRMWARE")), QString("FW3.4.1"));
    for (int page = 0; page < 2; ++page) {
        dialog()->pages()->setCurrentIndex(page);
        const QString name = page == 0 ? "zr-host-settings-user" : "zr-host-settings-system";
        QVERIFY(dialog()->grab().save(shotFolder() + "/" + name + suffix + ".png"));
    }
    dialog()->hide();
}

QTEST_MAIN(tst_Host)
#include "tst_host.moc"
