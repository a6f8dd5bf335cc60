// The link over a USB cutter emulated by umockdev: a missing device, a job
// lost when the cable is pulled, and the link back when it is plugged in.
#include <QtTest>

#include "CutterSimulator.h"
#include "FakeUsbCutter.h"
#include "ZRJob.h"
#include "ZRJobFile.h"
#include "ZRLink.h"
#include "ZRPluginLoader.h"

#include <memory>

class tst_HostUsb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void missingDeviceIsNamed();
    void pulledCableLosesTheJobAndReconnects();

private:
    ZRPluginLoader m_loader;
};

void tst_HostUsb::initTestCase()
{
    if (!FakeUsbCutter::available())
        QSKIP("not running under umockdev's preload library");
    QVERIFY2(m_loader.load(qEnvironmentVariable("ZR_PLUGIN_FILE")), qPrintable(m_loader.errorString()));
}

void tst_HostUsb::missingDeviceIsNamed()
{
    std::unique_ptr<ZRDeviceInterface> driver(m_loader.createDriver());
    ZRLink link(driver.get());
    link.connectUsb(QStringLiteral("usb:1209:0001:NOT-HERE"), 5000);
    QTRY_COMPARE(link.state(), ZRLink::Failed);
    QCOMPARE(link.reason(), ZRLink::NoSuchDevice);
}

void tst_HostUsb::pulledCableLosesTheJobAndReconnects()
{
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    sim.setCmdRegister(3, 10);
    FakeUsbCutter cutter(&sim, {});
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    std::unique_ptr<ZRDeviceInterface> driver(m_loader.createDriver());
    ZRLink link(driver.get());
    link.setReconnectInterval(200);
    link.setReconnect(true);
    QVERIFY(link.connectUsb(cutter.idPath(), 5000));
    QTRY_COMPARE(link.state(), ZRLink::Connected);

    ZRJob job(&link);
    QVERIFY(job.start(ZRJobFile::fromData("IN;PU0,0;PD4000,0;PU0,0;"), 1));
    QTRY_COMPARE(job.state(), ZRJob::Running);
    cutter.unplug();
    QTRY_COMPARE(job.state(), ZRJob::Lost);
    QCOMPARE(link.state(), ZRLink::Lost);
    QCOMPARE(link.reason(), ZRLink::Closed);

    // Back when the same cutter is: the monitor sees it, the link connects.
    QTest::qWait(500);
    QCOMPARE(link.state(), ZRLink::Lost);
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(link.state(), ZRLink::Connected, 10000);
    QCOMPARE(job.state(), ZRJob::Lost); // nothing is cut twice
}

QTEST_MAIN(tst_HostUsb)
#include "tst_usb.moc"
