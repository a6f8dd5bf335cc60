// The plug-in over USB against a vendor-class cutter that umockdev emulates:
// libusb finds it in the testbed's sysfs, and its bulk transfers reach the
// simulator's protocol engine.
#include <QtTest>

#include <QFile>
#include <QMutex>

#include "CutterSimulator.h"
#include "FakeUsbCutter.h"
#include "SimFraming.h"
#include "UsbChannel.h"
#include "ZRDeviceProperty.h"
#include "ZRVLT6150MAXCam.h"

#include <sys/stat.h>
#include <unistd.h>

using T = ZRDeviceInterface;

namespace {

// The channel library's diagnostics, kept for the checks on what a failure says.
QMutex logMutex;
// Guarded by logMutex, because messages can come from any thread.
QStringList usbLog;
QtMessageHandler previousHandler = nullptr;

// Messages of the channel's category are kept and not printed; all others go on to the handler
// that was installed before, so the test output stays intact.
void keepUsbLog(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && qstrcmp(context.category, "zr.usbchannel") == 0) {
        QMutexLocker lock(&logMutex);
        usbLog.append(text);
        return;
    }
    previousHandler(type, context, text);
}

// Returns the kept lines and empties the list in one step, so a second call gives just what was
// logged since.
QStringList takeUsbLog()
{
    QMutexLocker lock(&logMutex);
    return std::exchange(usbLog, {});
}

// The host's side of a test: a driver instance and what it reports. Status messages and all other
// kinds are kept in separate lists, so a test can compare the exact sequence of connection states
// without progress lines in between.
struct Link
{
    ZRVLT6150MAXCam root;
    QStringList status;
    QStringList progress;
    // Declared last and so destroyed first: messages sent while the driver goes down still find
    // the two lists alive.
    std::unique_ptr<ZRDeviceInterface> driver;

    Link()
    {
        driver.reset(root.initInstance());
        // The lambda holds this, so a Link has to stay where it was built.
        QObject::connect(driver.get(), &ZRDeviceInterface::message, driver.get(),
                         [this](T::ZRDeviceMessage kind, const QString &text) {
                             (kind == T::DevStatus ? status : progress).append(text);
                         });
    }
    // True says that the attempt was started, not that it succeeded: the tests with a wrong path
    // expect true as well. The outcome arrives later in status.
    bool connectTo(const QString &path)
    {
        driver->setUSBPath(path);
        return driver->connectDevice();
    }
    ZRDeviceProperty *record(const char *key) { return driver->property_ptr(key); }
    // Sends the record's query and returns at once. The value changes when the answer comes in, so
    // tests wait for it with QTRY_COMPARE.
    void read(const char *key) { driver->sendCMD(record(key)->get_cmd_bytes()); }
    QVariant value(const char *key) { return record(key)->value(); }
};

} // namespace

// Each test that runs sets up its own simulator and fake cutter, plugs the cutter in where it
// needs one, and drives it through the driver, the channel or the monitor. Host and device share
// one event loop, so outcomes are awaited with the QTRY macros, which keep that loop running; a
// blocking wait would also stop the relay to the simulator. The fakes share one testbed, and a
// test relies on the earlier ones having taken their devices away.
class tst_UsbEmulated : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void connectsAndReadsSettings_data();
    void connectsAndReadsSettings();
    void noSuchDevice_data();
    void noSuchDevice();
    void connectingAgainReleasesTheDevice();
    void writeOnAPacketBoundaryEndsWithAZeroLengthPacket();
    void refusedClaimIsAnError();
    void kernelDriverIsDetached();
    void jobRunsToTheEnd();
    void unplugMidJobThenReplug();
    void floodLeavesTheEventLoopRunning();
    void discoveryListsTheCutter();
    void discoveryNamesTheMissingPermission();
    void monitorFollowsPlugAndUnplug_data();
    void monitorFollowsPlugAndUnplug();
};

void tst_UsbEmulated::initTestCase()
{
    // A skip here skips the whole test class, as there is no emulated bus to fall back on.
    if (!FakeUsbCutter::available())
        QSKIP("not running under umockdev's preload library");
    previousHandler = qInstallMessageHandler(keepUsbLog);
    // The failure texts that tests look for are debug messages, which have to be switched on to
    // reach the handler.
    QLoggingCategory::setFilterRules(QStringLiteral("zr.usbchannel.debug=true"));
}

// Runs before each test and each data row, so that a line logged by an earlier one cannot satisfy
// a check.
void tst_UsbEmulated::init()
{
    takeUsbLog();
}

void tst_UsbEmulated::connectsAndReadsSettings_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("oddPackets");
    QTest::newRow("vendor and product id") << "id" << false;
    QTest::newRow("id and serial number") << "serial" << false;
    QTest::newRow("physical port") << "port" << false;
    // Empty packets and 7-byte chunks together: answers arrive in pieces with empty reads in
    // between, and must still be put together correctly.
    QTest::newRow("zero-length packets, 7-byte reads") << "id" << true;
}

void tst_UsbEmulated::connectsAndReadsSettings()
{
    QFETCH(QString, how);
    QFETCH(bool, oddPackets);
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    // Known values for two settings: register 1 is read back as SP1_SPEED and register 71 as
    // FEED_SPEED below.
    sim.setCmdRegister(1, 123);
    sim.setCcmdRegister(71, {"345"});
    FakeUsbCutter::Options options;
    options.zeroLengthPackets = oddPackets;
    options.inChunk = oddPackets ? 7 : 0;
    FakeUsbCutter cutter(&sim, options);
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));

    Link link;
    // Three ways to name the same device: usb:1209:0001, the same with :ZR-SIM-0001 added, and
    // usb:1-4.
    const QString path = how == "id"       ? cutter.idPath()
                         : how == "serial" ? cutter.idPath() + ":" + options.serial
                                           : cutter.portPath();
    QVERIFY(link.connectTo(path));
    // The whole list is compared, so an extra or repeated status message fails the test too.
    QTRY_COMPARE(link.status, QStringList{"USB CONNECTED."});
    QCOMPARE(cutter.stats().claims, 1);

    const char *keys[] = {"SP1_SPEED", "SP2_SPEED", "CAMERA_OFFSET_X", "CAMERA_OFFSET_Y", "SCALE_X",
                          "FEED_SPEED", "DEVICE_INFO", "DEVICE_UNIQUE_ID", "HEARTBEAT"};
    for (const char *key : keys)
        link.read(key);
    // These are the last two keys sent. Once their answers are in, the earlier queries have been
    // answered as well, and the checks that follow need no waiting.
    QTRY_COMPARE(link.value("DEVICE_UNIQUE_ID").toString(), sim.uniqueId());
    QTRY_COMPARE(link.value("HEARTBEAT"), QVariant(2));
    QCOMPARE(link.value("SP1_SPEED"), QVariant(123u));
    // Not set by this test, so it is compared with whatever the simulator holds.
    QCOMPARE(link.value("SP2_SPEED"), QVariant(uint(sim.cmdRegister(3))));
    QCOMPARE(link.value("CAMERA_OFFSET_X"), QVariant(-500));
    QCOMPARE(link.value("CAMERA_OFFSET_Y"), QVariant(7000));
    QCOMPARE(link.value("SCALE_X"), QVariant(10000u));
    QCOMPARE(link.value("FEED_SPEED"), QVariant(345u));
    // Not among the keys above, so it has to be filled in without a read of its own.
    QCOMPARE(link.value("DEVICE_MODEL").toString(), QString("ZR-VLT6150MAXCam (simulated)"));
    // Makes sure that the row really produced empty packets and did not pass without them.
    if (oddPackets)
        QVERIFY(cutter.stats().zeroLengthIn > 0);
    QCOMPARE(link.status, QStringList{"USB CONNECTED."});
}

// The first three paths are well formed but differ from the plugged-in cutter in one part: serial,
// product id or port 7 instead of 4. The last one does not follow the form at all.
void tst_UsbEmulated::noSuchDevice_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("logged");
    QTest::newRow("other serial number") << "usb:1209:0001:NOT-THIS-ONE" << "usb:1209:0001:NOT-THIS-ONE";
    QTest::newRow("other product id") << "usb:1209:0002" << "usb:1209:0002";
    QTest::newRow("empty port") << "usb:1-7" << "usb:1-7";
    QTest::newRow("malformed") << "usb:12345:x" << "usb:12345:x";
}

void tst_UsbEmulated::noSuchDevice()
{
    QFETCH(QString, path);
    QFETCH(QString, logged);
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    FakeUsbCutter cutter(&sim, {});
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    Link link;
    QVERIFY(link.connectTo(path));
    // A failed attempt gives an error and then a disconnect, in this order, with no connected
    // state before them.
    QTRY_COMPARE(link.status, (QStringList{"USB ERROR.", "USB DISCONNECTED."}));
    // The cutter on the bus was left alone although part of its name matched.
    QCOMPARE(cutter.stats().claims, 0);
    const QStringList log = takeUsbLog();
    QVERIFY2(log.join('\n').contains(logged), qPrintable(log.join('\n')));
    // The host may name the right device and connect again.
    QVERIFY(link.connectTo(cutter.idPath()));
    // The list still ends with the disconnect of the failed attempt, so waiting on its last entry
    // waits for the new outcome.
    QTRY_COMPARE(link.status.last(), QString("USB CONNECTED."));
}

void tst_UsbEmulated::connectingAgainReleasesTheDevice()
{
    // A second open while the first is under way or done: the first link
    // lets go of the interface before the second claims it.
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    FakeUsbCutter cutter(&sim, {});
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    UsbChannel channel;
    QSignalSpy status(&channel, &UsbChannel::statusChanged);
    channel.usbConnect(cutter.idPath(), UsbChannel::Asynchronous, false);
    // No event loop runs between the two calls, so the first attempt has not reported anything
    // yet. The single status below shows that it was replaced without a message of its own.
    channel.usbConnect(cutter.idPath(), UsbChannel::Asynchronous, false);
    QTRY_COMPARE(status.size(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 1);
    // This time the link is already up. Letting go of it must not show as a disconnect: the second
    // status is another 1.
    channel.usbConnect(cutter.idPath(), UsbChannel::Asynchronous, false);
    QTRY_COMPARE(status.size(), 2);
    QCOMPARE(status.at(1).at(0).toInt(), 1);
    // Leaves time for a late message from one of the replaced links, which would make the count 3.
    QTest::qWait(50);
    QCOMPARE(status.size(), 2);
    QSignalSpy read(&channel, &UsbChannel::readData);
    // The link that is left has to carry data both ways, not merely count as connected.
    channel.send(QString::fromLatin1(sim::frame("CMD", "GET1;")));
    QTRY_VERIFY(!read.isEmpty());
}

void tst_UsbEmulated::writeOnAPacketBoundaryEndsWithAZeroLengthPacket()
{
    // The endpoint takes 512-byte packets: a transfer of whole packets gets
    // an empty one after it, so that the device sees where it ends.
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    FakeUsbCutter cutter(&sim, {});
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    UsbChannel channel;
    QSignalSpy status(&channel, &UsbChannel::statusChanged);
    QSignalSpy written(&channel, &UsbChannel::writeData);
    channel.usbConnect(cutter.idPath(), UsbChannel::Asynchronous, false);
    QTRY_COMPARE(status.size(), 1);
    // 1024 is two packets of 512, so the last one is full and does not show the end of the
    // transfer. The 1000 bytes below are 512 and 488, where the short packet does.
    channel.send(QString(1024, QLatin1Char('a')));
    // Waits for the first write to finish before the next one is sent, so that they stay two
    // transfers with lengths of their own.
    QTRY_COMPARE(written.size(), 1);
    channel.send(QString(1000, QLatin1Char('b')));
    QTRY_COMPARE(written.size(), 2);
    QCOMPARE(cutter.stats().outLengths, (QList<int>{1024, 1000}));
    // The fake records the flag on each transfer. The closing packet is not a transfer of its own,
    // which is why outLengths has two entries and not three.
    QCOMPARE(cutter.stats().outZeroPacket, (QList<bool>{true, false}));
    QCOMPARE(written.at(0).at(0).toByteArray(), QByteArray(1024, 'a'));
}

void tst_UsbEmulated::refusedClaimIsAnError()
{
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    FakeUsbCutter::Options options;
    // The fake answers the claim with EBUSY, which libusb turns into LIBUSB_ERROR_BUSY.
    options.refuseClaim = true;
    FakeUsbCutter cutter(&sim, options);
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    Link link;
    QVERIFY(link.connectTo(cutter.idPath()));
    // The same pair of messages as for a device that is not there; the log is what tells the two
    // apart.
    QTRY_COMPARE(link.status, (QStringList{"USB ERROR.", "USB DISCONNECTED."}));
    // The debug line names the device and gives libusb's error text.
    const QString log = takeUsbLog().join('\n');
    QVERIFY2(log.contains("cannot claim interface 0 of usb:1209:0001") && log.contains("LIBUSB_ERROR_BUSY"),
             qPrintable(log));
    QCOMPARE(link.value("STATUS"), QVariant(int(T::DisConnected)));
}

void tst_UsbEmulated::kernelDriverIsDetached()
{
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    FakeUsbCutter::Options options;
    // The interface starts out held by a driver, and a claim fails with EBUSY until it is
    // detached.
    options.kernelDriver = true;
    FakeUsbCutter cutter(&sim, options);
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    Link link;
    QVERIFY(link.connectTo(cutter.idPath()));
    QTRY_COMPARE(link.status, QStringList{"USB CONNECTED."});
    // One detach and one successful claim: the channel freed the interface first, as the claim
    // could not have succeeded before.
    QCOMPARE(cutter.stats().detaches, 1);
    QCOMPARE(cutter.stats().claims, 1);
    // A read over the claimed interface shows that transfers work after the detach.
    link.read("SP1_SPEED");
    QTRY_COMPARE(link.value("SP1_SPEED"), QVariant(uint(sim.cmdRegister(1))));
}

void tst_UsbEmulated::jobRunsToTheEnd()
{
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    // Speeds up the simulated job, so that it ends well within the timeout.
    sim.setSpeedUp(20);
    sim.setCmdRegister(3, 100);  // 100 mm/s
    FakeUsbCutter cutter(&sim, {});
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    Link link;
    QVERIFY(link.connectTo(cutter.idPath()));
    QTRY_COMPARE(link.status, QStringList{"USB CONNECTED."});

    // A job far larger than one write chunk, with text that is not ASCII in
    // a label, so that the chunked encoding and the order of chunks count.
    QString hpgl = QStringLiteral("IN;PU0,0;PD4000,0;PU0,0;LB标签😀;");
    // size() counts UTF-16 units, so the loop stops at 307200 or just above. The label's four
    // units of non-ASCII text become ten bytes in UTF-8, so a length taken from the string would
    // be too short for the bytes sent.
    while (hpgl.size() < 300 * 1024)
        hpgl += QStringLiteral("PU0,0;");
    // Both spies are in place before the job starts, so no frame and no end is missed.
    QSignalSpy frames(&sim, &CutterSimulator::frameReceived);
    QSignalSpy ended(&sim, &CutterSimulator::jobEnded);
    link.record("TASK_MODE")->setValue(0);
    link.record("TASK_COPIES")->setValue(2);
    link.driver->setPlt(hpgl);
    link.driver->startTask();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 15000);
    // The job ended by running out, with the simulator back at idle.
    QCOMPARE(ended.at(0).at(0).toInt(), int(CutterSimulator::JobIdle));
    // Progress lines are comma-separated, and the sixth field is the percentage. The last line may
    // come after jobEnded, hence the wait.
    QTRY_VERIFY(!link.progress.isEmpty() && link.progress.last().split(',').value(5) == "100.0");
    QVERIFY(link.progress.first().startsWith("66,1,job-1.plt,2,0,"));
    QCOMPARE(link.value("TASK").toJsonObject().value("Percent").toInt(), 100);

    QByteArray job;
    for (const QList<QVariant> &args : frames) {
        // Picks the frame that carries the plot from among the others the driver sends.
        if (args.at(0).toByteArray().contains(";PLT;"))
            job = args.at(0).toByteArray();
    }
    // The frame must end with the complete plot and the closing byte 0x03. A lost, repeated or
    // swapped chunk, or a character split wrongly between two chunks, would break the match.
    QVERIFY(job.endsWith(hpgl.toUtf8() + '\x03'));
}

void tst_UsbEmulated::unplugMidJobThenReplug()
{
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    FakeUsbCutter cutter(&sim, {});
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    Link link;
    // The full name with the serial number. It holds no device number, so it still fits after the
    // cutter comes back with a new one.
    const QString path = cutter.idPath() + ":" + FakeUsbCutter::Options().serial;
    QVERIFY(link.connectTo(path));
    QTRY_COMPARE(link.status, QStringList{"USB CONNECTED."});
    link.record("TASK_COPIES")->setValue(1);
    // A metre at the factory speed: far longer than the test.
    link.driver->setPlt("IN;PU0,0;PD40000,0;");
    link.driver->startTask();
    // Waits until the simulator is cutting and the driver has reported progress, so that the
    // unplug hits a job on both sides.
    QTRY_COMPARE(sim.jobStatus(), CutterSimulator::JobCutting);
    QTRY_VERIFY(!link.progress.isEmpty());

    cutter.unplug();
    // The reads in flight end with ENODEV, and the driver has to report the loss by itself,
    // without a new request from the host.
    QTRY_COMPARE(link.status, (QStringList{"USB CONNECTED.", "USB ERROR.", "USB DISCONNECTED."}));
    QCOMPARE(link.value("STATUS"), QVariant(int(T::DisConnected)));
    const QString log = takeUsbLog().join('\n');
    QVERIFY2(log.contains("read failed on " + path) && log.contains("LIBUSB_ERROR_NO_DEVICE"), qPrintable(log));

    // Gone means gone until it is back.
    QVERIFY(link.driver->connectDevice());
    // Three messages so far and two from this failed attempt. The path set at first is used again,
    // as connectDevice() is called without a new one.
    QTRY_COMPARE(link.status.size(), 5);
    QCOMPARE(link.status.mid(3), (QStringList{"USB ERROR.", "USB DISCONNECTED."}));

    // Brings a new device number, a new node and a new connection to the simulator.
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    QVERIFY(link.driver->connectDevice());
    QTRY_COMPARE(link.status.last(), QString("USB CONNECTED."));
    // Cleared first, so that a value left from before the unplug cannot pass for a fresh answer.
    link.record("SP2_SPEED")->setValue(0u);
    link.read("SP2_SPEED");
    QTRY_COMPARE(link.value("SP2_SPEED"), QVariant(uint(sim.cmdRegister(3))));
}

void tst_UsbEmulated::floodLeavesTheEventLoopRunning()
{
    // A cutter that never stops sending: the channel hands on a bounded
    // amount per turn of the event loop and reads no further ahead, so
    // timers keep firing and nothing piles up.
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    FakeUsbCutter::Options options;
    options.flood = true;
    FakeUsbCutter cutter(&sim, options);
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    UsbChannel channel;
    QSignalSpy status(&channel, &UsbChannel::statusChanged);
    qint64 bytes = 0;
    qint64 mostAhead = 0;
    connect(&channel, &UsbChannel::readData, this, [&](const QByteArray &data) {
        bytes += data.size();
        // What the channel has taken from the device minus what it has handed on, this chunk
        // included. With 81920 bytes reaped and 16384 handed on, it is 65536 ahead.
        mostAhead = qMax(mostAhead, cutter.stats().bytesIn - bytes);
        // A host that takes its time over every chunk.
        QThread::usleep(500);
    });
    int ticks = 0;
    qint64 bytesAtFirstTick = -1;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        // The count at the first tick is compared with the final one, to show that data kept
        // flowing while the timer fired. The starting value of -1 stands for no tick yet.
        if (++ticks == 1)
            bytesAtFirstTick = bytes;
    });
    channel.usbConnect(cutter.idPath(), UsbChannel::Asynchronous, false);
    QTRY_COMPARE(status.size(), 1);
    timer.start(5);
    // At 5 ms a tick this takes 100 ms at best. The wide limit allows for the sleeps in readData
    // and a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 20, 5000);
    QVERIFY(bytesAtFirstTick >= 0);
    QVERIFY(bytes > bytesAtFirstTick);
    // The link stayed up through the flood: no error and no disconnect came after the connect.
    QCOMPARE(status.size(), 1);
    // Read ahead of the host: what is queued for it and the transfers in flight.
    QVERIFY2(mostAhead <= 128 * 1024, QByteArray::number(mostAhead));
}

void tst_UsbEmulated::discoveryListsTheCutter()
{
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    FakeUsbCutter cutter(&sim, {});
    FakeUsbCutter::Options otherIds;
    otherIds.vendorId = 0x1234;
    otherIds.productId = 0x5678;
    // Leaves this cutter without a serial attribute, so that it has to be named by its port.
    otherIds.serial.clear();
    otherIds.port = 6;
    FakeUsbCutter other(&sim, otherIds);
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    QVERIFY2(other.plug(), qPrintable(other.errorString()));
    // Neither of these two belongs to a cutter. They go through the first fake because it holds
    // the testbed, and it removes them again when destroyed.
    QVERIFY2(cutter.addNodeDevice(FakeUsbCutter::SerialTty, "ttyUSB0", 9, 0x0403, 0x6001, "FT-42"),
             qPrintable(cutter.errorString()));
    QVERIFY2(cutter.addNodeDevice(FakeUsbCutter::Printer, "lp0", 8, 0x1209, 0x0002, "LP-7"),
             qPrintable(cutter.errorString()));

    // Without arguments the device 1234:5678 is left out, although it is plugged in and has a
    // vendor-class interface like the other.
    QList<UsbChannel::Candidate> found = UsbChannel::candidates();
    QStringList paths;
    for (const UsbChannel::Candidate &c : found)
        paths << c.path;
    // The order is part of the check: the paths ascend. In the second list below, usb:1-6 comes
    // before usb:1209 because '-' sorts before '2'.
    QCOMPARE(paths, (QStringList{"/dev/ttyUSB0", "/dev/usb/lp0", "usb:1209:0001:ZR-SIM-0001"}));

    const UsbChannel::Candidate usb = found.at(2);
    QCOMPARE(usb.kind, UsbChannel::Libusb);
    QCOMPARE(usb.vendorId, quint16(0x1209));
    QCOMPARE(usb.productId, quint16(0x0001));
    QCOMPARE(usb.serial, QString("ZR-SIM-0001"));
    QVERIFY(usb.accessible);
    QVERIFY(usb.accessProblem.isEmpty());
    // The description has to show a person which device is meant: its product name and where it is
    // plugged in, as bus and port.
    QVERIFY2(usb.description.contains("Simulated cutter") && usb.description.contains("1-4"),
             qPrintable(usb.description));

    const UsbChannel::Candidate tty = found.at(0);
    QCOMPARE(tty.kind, UsbChannel::SerialTty);
    QCOMPARE(tty.vendorId, quint16(0x0403));
    QCOMPARE(tty.productId, quint16(0x6001));
    QCOMPARE(tty.serial, QString("FT-42"));
    QVERIFY2(tty.description.contains("USB serial adapter") && tty.description.contains("1-9"),
             qPrintable(tty.description));

    // Shares its vendor id with the cutter, yet is listed by its node and not by a usb: path.
    const UsbChannel::Candidate printer = found.at(1);
    QCOMPARE(printer.kind, UsbChannel::Printer);
    QCOMPARE(printer.vendorId, quint16(0x1209));
    QCOMPARE(printer.productId, quint16(0x0002));
    QCOMPARE(printer.serial, QString("LP-7"));

    // A device a host names by its ids is listed too; without a serial
    // number it is named by its port.
    found = UsbChannel::candidates({{0x1234, 0x5678}});
    paths.clear();
    for (const UsbChannel::Candidate &c : found)
        paths << c.path;
    QCOMPARE(paths, (QStringList{"/dev/ttyUSB0", "/dev/usb/lp0", "usb:1-6", "usb:1209:0001:ZR-SIM-0001"}));

    // What discovery lists is what the channel connects to.
    Link link;
    QVERIFY(link.connectTo("usb:1-6"));
    QTRY_COMPARE(link.status, QStringList{"USB CONNECTED."});
    // Asked of the second fake, to show that the port path led to that device and not to the first
    // one.
    QCOMPARE(other.stats().claims, 1);
}

void tst_UsbEmulated::discoveryNamesTheMissingPermission()
{
    // Permission bits do not stop root, so there would be no problem to report.
    if (::geteuid() == 0)
        QSKIP("root may open every node");
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    FakeUsbCutter cutter(&sim, {});
    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    const QString file = cutter.testbedFile(cutter.nodePath());
    QVERIFY(QFile::exists(file));
    // The mode is changed on the file in the testbed that stands behind the node. Reading stays
    // allowed, so the message has to name the write permission in particular.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);

    const QList<UsbChannel::Candidate> found = UsbChannel::candidates();
    // Exactly one device: those of the earlier tests are gone from the shared testbed.
    QCOMPARE(found.size(), 1);
    QVERIFY(!found.at(0).accessible);
    // The text names the /dev path a user knows, not the file in the testbed.
    QVERIFY2(found.at(0).accessProblem.startsWith("no write permission on " + cutter.nodePath()),
             qPrintable(found.at(0).accessProblem));
    ::chmod(QFile::encodeName(file).constData(), 0644);
}

void tst_UsbEmulated::monitorFollowsPlugAndUnplug_data()
{
    QTest::addColumn<int>("interval");
    // Ten minutes between scans is far longer than the test waits, so here the uevents alone can
    // bring the news.
    QTest::newRow("hot-plug events") << 600000;
    // The uevents are sent in this row too, so it also checks that a device found both ways is
    // announced once.
    QTest::newRow("periodic scan") << 50;
}

void tst_UsbEmulated::monitorFollowsPlugAndUnplug()
{
    QFETCH(int, interval);
    CutterSimulator sim;
    QVERIFY(sim.listenTcp());
    FakeUsbCutter cutter(&sim, {});
    UsbDeviceMonitor monitor;
    monitor.setInterval(interval);
    monitor.start();
    // Started on an empty bus, so the addition below comes from the plug-in and not from the first
    // scan.
    QVERIFY(monitor.devices().isEmpty());
    QSignalSpy added(&monitor, &UsbDeviceMonitor::deviceAdded);
    QSignalSpy removed(&monitor, &UsbDeviceMonitor::deviceRemoved);

    QVERIFY2(cutter.plug(), qPrintable(cutter.errorString()));
    QTRY_COMPARE(added.size(), 1);
    QCOMPARE(added.at(0).at(0).value<UsbChannel::Candidate>().path, QString("usb:1209:0001:ZR-SIM-0001"));
    cutter.unplug();
    QTRY_COMPARE(removed.size(), 1);
    // The removal carries the same path as the addition, so a host can match the two.
    QCOMPARE(removed.at(0).at(0).toString(), QString("usb:1209:0001:ZR-SIM-0001"));
    QVERIFY(monitor.devices().isEmpty());
    // Still one: the unplug did not make the monitor announce the device again.
    QCOMPARE(added.size(), 1);
}

// No display is needed, but there is an event loop, on which the relay to the simulator and the
// waiting checks depend.
QTEST_GUILESS_MAIN(tst_UsbEmulated)
#include "tst_emulated.moc"
