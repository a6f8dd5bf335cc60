// zrctl against a vendor-class USB cutter that umockdev emulates: the test
// program builds the testbed (under umockdev's preload library), and zrctl,
// run as a child, inherits it: discovery lists the cutter, the link reaches
// the simulator through the emulated bulk transfers, doctor checks it.
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "CutterSimulator.h"
#include "FakeUsbCutter.h"
#include "ZrctlRun.h"

class tst_ZrctlUsb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void devicesListsTheEmulatedCutter();
    void infoOverUsb();
    void jobOverUsb();
    void doctorChecksTheDevice();
    void doctorNamesTheMissingPermission();

private:
    // The simulator answers for the cutter and the fake device puts it on the emulated bus. The
    // device is given a pointer to the simulator, so the simulator is created first and deleted
    // last.
    CutterSimulator *m_sim = nullptr;
    FakeUsbCutter *m_cutter = nullptr;
};

void tst_ZrctlUsb::initTestCase()
{
    // A skip in initTestCase() skips all the test functions, so a plain run without the preload
    // library reports no failures.
    if (!FakeUsbCutter::available())
        QSKIP("not running under umockdev's preload library");
}

void tst_ZrctlUsb::init()
{
    m_sim = new CutterSimulator;
    QVERIFY(m_sim->listenTcp());
    m_sim->setSpeedUp(40);
    m_cutter = new FakeUsbCutter(m_sim, {});
    QVERIFY2(m_cutter->plug(), qPrintable(m_cutter->errorString()));
}

// Unplugging by deleting the device comes before deleting the simulator it was given.
void tst_ZrctlUsb::cleanup()
{
    delete m_cutter;
    m_cutter = nullptr;
    delete m_sim;
    m_sim = nullptr;
}

void tst_ZrctlUsb::devicesListsTheEmulatedCutter()
{
    const QString path = QStringLiteral("usb:1209:0001:ZR-SIM-0001");
    const Run text = runZrctl({"devices"});
    QCOMPARE(text.exitCode, 0);
    QVERIFY2(text.out.contains(path.toUtf8()), text.text().toUtf8());

    const Run json = runZrctl({"devices", "--json"});
    QCOMPARE(json.exitCode, 0);
    const QList<QByteArray> lines = json.out.trimmed().split('\n');
    // Each device is one JSON object on its own line. Splitting empty output also gives one,
    // empty, element, so it is the field checks below that prove the cutter was listed.
    QCOMPARE(lines.size(), 1);
    const QJsonObject device = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(device.value("path").toString(), path);
    QCOMPARE(device.value("kind").toString(), QString("usb"));
    QCOMPARE(device.value("vendor").toString(), QString("1209"));
    QCOMPARE(device.value("product").toString(), QString("0001"));
    QCOMPARE(device.value("serial").toString(), QString("ZR-SIM-0001"));
    QCOMPARE(device.value("accessible").toBool(), true);
    QVERIFY(!device.value("description").toString().isEmpty());
}

void tst_ZrctlUsb::infoOverUsb()
{
    // The path leaves out the serial number here; vendor and product are enough to find the
    // cutter. The job test below gives the full path.
    const Run info = runZrctl({"--usb", "usb:1209:0001", "info"});
    QVERIFY2(info.exitCode == 0, info.text().toUtf8());
    QVERIFY(info.out.contains(CutterSimulator::modelName().toUtf8()));
    // The next zrctl opens the device the last one closed.
    const Run again = runZrctl({"--usb", "usb:1209:0001", "info"});
    QVERIFY2(again.exitCode == 0, again.text().toUtf8());
}

void tst_ZrctlUsb::jobOverUsb()
{
    const Run job = runZrctl({"--usb", "usb:1209:0001:ZR-SIM-0001", "job", QStringLiteral(ZR_SAMPLES_DIR "/star.plt")});
    QVERIFY2(job.exitCode == 0, job.text().toUtf8());
    QVERIFY2(job.out.contains("finished star.plt: 1 of 1 copies, 100 percent"), job.out.constData());
}

void tst_ZrctlUsb::doctorChecksTheDevice()
{
    const Run run = runZrctl({"doctor", "--usb", "usb:1209:0001"});
    QVERIFY2(run.exitCode == 0, run.text().toUtf8());
    QVERIFY2(run.out.contains("may be opened"), run.out.constData());
    QVERIFY2(run.out.contains("doctor: the link to usb:1209:0001 works"), run.out.constData());
}

void tst_ZrctlUsb::doctorNamesTheMissingPermission()
{
    // Root passes the permission check whatever the mode says, so the case cannot be produced for
    // it.
    if (::geteuid() == 0)
        QSKIP("root may open every node");
    // The node path is the one zrctl sees; the mode has to be changed on the file that stands for
    // it in the testbed.
    const QString file = m_cutter->testbedFile(m_cutter->nodePath());
    // 0444 keeps the node readable and takes away writing alone, which is the permission doctor
    // has to name.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
    const Run run = runZrctl({"doctor", "--usb", "usb:1209:0001"});
    ::chmod(QFile::encodeName(file).constData(), 0644);
    // The mode is put back before the first check on the result, because a failing check returns
    // at once and would leave the node read-only.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains("no write permission on " + m_cutter->nodePath().toUtf8()), run.out.constData());
    QVERIFY2(run.out.contains("60-zr-cutter.rules"), run.out.constData());

    // Without a cutter named, doctor checks every device discovery finds.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
    // No path is given, so doctor has to come upon the blocked node through discovery and still
    // exit with 1.
    const Run all = runZrctl({"doctor"});
    ::chmod(QFile::encodeName(file).constData(), 0644);
    QCOMPARE(all.exitCode, 1);
    QVERIFY2(all.out.contains("60-zr-cutter.rules"), all.out.constData());
}

// The tests need an event loop for the simulator but no windows, so a core application without a
// display is enough.
QTEST_GUILESS_MAIN(tst_ZrctlUsb)
#include "tst_zrctl_usb.moc"
