// The connection bar's device list follows a USB cutter that is plugged in,
// pulled out and plugged in again (emulated by umockdev), without a restart
// of the host and without losing the operator's choice; the link over it
// reports the loss and connects again.
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "ConnectionBar.h"
#include "CutterSimulator.h"
#include "FakeUsbCutter.h"
#include "HostTestSupport.h"
#include "ZRLink.h"
#include "ZRPluginLoader.h"

namespace {

QStringList items(QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

} // namespace

class tst_HostHotplug : public QObject
{
    Q_OBJECT
private slots:
    void deviceListFollowsPlugAndUnplug();
};

void tst_HostHotplug::deviceListFollowsPlugAndUnplug()
{
    if (!FakeUsbCutter::available())
        QSKIP("not running under umockdev's preload library");
    QTemporaryDir dir;
    hosttest::useTestSettings(dir.filePath("settings"));
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    FakeUsbCutter cutter(&sim, {});
    ZRPluginLoader loader;
    QVERIFY2(loader.load(qEnvironmentVariable("ZR_PLUGIN_FILE")), qPrintable(loader.errorString()));
    std::unique_ptr<ZRDeviceInterface> driver(loader.createDriver());
    QVERIFY(driver);
    ZRLink link(driver.get());
    ConnectionBar bar(&link);
    // Discovery names the cutter by its ids and serial number.
    const QString path = QStringLiteral("usb:1209:0001:ZR-SIM-0001");
    QVERIFY(!items(bar.deviceList()).contains(path));

    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    QTRY_VERIFY2(items(bar.deviceList()).contains(path), qPrintable(items(bar.deviceList()).join(' ')));
    bar.setUsbPath(path);
    QTest::mouseClick(bar.connectButton(), Qt::LeftButton);
    QTRY_VERIFY2(bar.state() == ZRLink::Connected, qPrintable(bar.statusText()));

    // Pulled out: the list loses it and the link says it is gone.
    cutter.unplug();
    QTRY_VERIFY(!items(bar.deviceList()).contains(path));
    QTRY_VERIFY2(bar.state() == ZRLink::Lost, qPrintable(bar.statusText()));
    QVERIFY2(bar.statusText().contains(link.reasonText()), qPrintable(bar.statusText()));
    // What the operator chose stays in the field for when it comes back.
    QCOMPARE(bar.deviceList()->currentText(), path);

    QVERIFY(cutter.plug());
    QTRY_VERIFY(items(bar.deviceList()).contains(path));
    QCOMPARE(bar.deviceList()->currentText(), path);
    QTest::mouseClick(bar.connectButton(), Qt::LeftButton);
    QTRY_VERIFY2(bar.state() == ZRLink::Connected, qPrintable(bar.statusText()));
    QTest::mouseClick(bar.disconnectButton(), Qt::LeftButton);
}

QTEST_MAIN(tst_HostHotplug)
#include "tst_host_hotplug.moc"
