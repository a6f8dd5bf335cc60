// Links and record reads and writes against the simulated cutter.
#include "HostFixture.h"

#include <QDir>
#include <QTcpServer>

#include <unistd.h>

#include "ZRRecordIO.h"

using namespace hosttest;

namespace {
// How many descriptors of this process have the device node open.
int openDescriptors(const QString &node)
{
    // Each entry in /proc/self/fd is a symbolic link to what the descriptor has open. QDir::System
    // is needed because links to device nodes are not listed as plain files. The target is
    // compared as text, so the node must be given by the path the kernel reports, not by an alias.
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
        n += QFile::symLinkTarget(fds.filePath(fd)) == node ? 1 : 0;
    return n;
}
} // namespace

// Most tests build a Bench of their own, which holds the simulator, the driver and the link, so no
// state passes from one test to the next. They disturb one side and wait for the other: QTRY
// macros and QSignalSpy::wait() run the event loop, without which no answer would arrive. States
// that must change inside a call are compared directly after it instead.
class tst_Link : public QObject
{
    Q_OBJECT
private slots:
    void connectsAndDisconnects_data();
    void connectsAndDisconnects();
    void switchesBetweenUsbAndTcp();
    void refusedPortFailsWithItsReason();
    void missingDeviceFailsAtOnce();
    void forbiddenDeviceFailsAtOnce();
    void failureInsideConnectIsToldAtOnce();
    void silentCutterIsLostLikeAnyChannel_data();
    void silentCutterIsLostLikeAnyChannel();
    void reconnectsAfterADroppedLink();
    void readAnswered();
    void readOfSilentCutterTimesOut();
    void writeIsVerified();
    void roundedWriteSaysSo();
    void refusedValueSendsNothing_data();
    void refusedValueSendsNothing();
};

void tst_Link::connectsAndDisconnects_data()
{
    QTest::addColumn<QString>("channel");
    QTest::newRow("tcp") << "tcp";
    QTest::newRow("pty") << "pty";
}

void tst_Link::connectsAndDisconnects()
{
    QFETCH(QString, channel);
    Bench bench;
    HOST_CONNECT(bench, channel);
    // The pseudo terminal stands in for the USB device node, so it counts as the Usb channel.
    QCOMPARE(bench.link->channel(), channel == "tcp" ? ZRLink::Tcp : ZRLink::Usb);
    // Attached after connecting, so it counts only what the disconnect causes; the test expects
    // exactly one change.
    QSignalSpy states(bench.link.get(), &ZRLink::stateChanged);
    // The simulator keeps a descriptor of its own on the pty.
    const int held = channel == "pty" ? openDescriptors(bench.sim.ptyPath()) : 0;
    // One descriptor is the simulator's and one the driver's. After the disconnect only the
    // simulator's may remain.
    QVERIFY(channel == "tcp" || held == 2);
    bench.link->disconnectLink();
    // The state changes within the call, while the channel may close later, which is why the
    // checks below keep trying.
    QCOMPARE(bench.link->state(), ZRLink::Disconnected);
    // The channel is closed: the device node is free, the cutter sees the end.
    if (channel == "pty")
        QTRY_COMPARE(openDescriptors(bench.sim.ptyPath()), 1);
    else
        QTRY_COMPARE(bench.sim.linkCount(), 0);
    // The driver's own down notice that follows is not a loss.
    QTest::qWait(100);
    QCOMPARE(bench.link->state(), ZRLink::Disconnected);
    QCOMPARE(states.size(), 1);
    QVERIFY(!bench.link->send(QByteArray("x")));
    // And at once again on the same driver.
    if (channel == "tcp")
        QVERIFY(bench.link->connectTcp(QStringLiteral("127.0.0.1"), bench.sim.tcpPort(), 5000));
    else
        QVERIFY(bench.link->connectUsb(bench.sim.ptyPath(), 5000));
    QTRY_COMPARE(bench.link->state(), ZRLink::Connected);
    // A state of Connected could be claimed too early; an answered read shows that the reopened
    // channel carries data both ways.
    ZRReadRequest *read = ZRRecordIO::read(bench.link.get(), {"SP1_SPEED"}, 3000);
    QSignalSpy finished(read, &ZRReadRequest::finished);
    // The wait is longer than the request's own 3000 ms, so a read without an answer ends through
    // the request, which can say why.
    QVERIFY(finished.wait(5000));
    QVERIFY2(read->ok(), qPrintable(read->errorString()));
}

void tst_Link::switchesBetweenUsbAndTcp()
{
    Bench bench;
    HOST_CONNECT(bench, "pty");
    // The bench was connected over the pty, so the simulator has to open its TCP side before the
    // switch.
    QVERIFY(bench.sim.listenTcp());
    // Returns a result instead of using QVERIFY, whose bare return would not compile in a lambda
    // that returns bool. It reads over whichever channel is in use at the time of the call.
    auto readWorks = [&] {
        ZRReadRequest *read = ZRRecordIO::read(bench.link.get(), {"SP1_SPEED"}, 3000);
        QSignalSpy finished(read, &ZRReadRequest::finished);
        return finished.wait(5000) && read->ok();
    };
    bench.link->disconnectLink();
    QVERIFY2(bench.link->connectTcp(QStringLiteral("127.0.0.1"), bench.sim.tcpPort(), 5000),
             qPrintable(bench.link->stateText()));
    QTRY_COMPARE(bench.link->state(), ZRLink::Connected);
    // The driver's own record must follow the switch, not just the link's idea of the channel.
    QCOMPARE(bench.driver->property_ptr("CONNECT_MODE")->value().toString(), QString("TCP"));
    QVERIFY(readWorks());

    bench.link->disconnectLink();
    QVERIFY(bench.link->connectUsb(bench.sim.ptyPath(), 5000));
    QTRY_COMPARE(bench.link->state(), ZRLink::Connected);
    QCOMPARE(bench.driver->property_ptr("CONNECT_MODE")->value().toString(), QString("USB"));
    QVERIFY(readWorks());
}

void tst_Link::refusedPortFailsWithItsReason()
{
    quint16 port = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe closes at the end of this block, so
        // nothing listens there any more and a connection is refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Bench bench;
    QString error;
    QVERIFY2(bench.make(&error), qPrintable(error));
    QElapsedTimer clock;
    clock.start();
    // The result is not checked here because the refusal may come only after the call has
    // returned; the state below decides.
    bench.link->connectTcp(QStringLiteral("127.0.0.1"), port, 20000);
    QTRY_COMPARE(bench.link->state(), ZRLink::Failed);
    QCOMPARE(bench.link->reason(), ZRLink::Refused);
    // Told when the channel knew, not at the time limit.
    QVERIFY(clock.elapsed() < 15000);
    QVERIFY(bench.link->stateText().contains(QString::number(port)));
    // No address at all fails at once.
    QVERIFY(!bench.link->connectTcp(QStringLiteral("127.0.0.1"), 0, 1000));
    // Port 0 is turned down within the call, under a reason of its own that differs from a port
    // that refuses.
    QCOMPARE(bench.link->reason(), ZRLink::BadAddress);
}

void tst_Link::missingDeviceFailsAtOnce()
{
    Bench bench;
    QString error;
    QVERIFY2(bench.make(&error), qPrintable(error));
    QSignalSpy states(bench.link.get(), &ZRLink::stateChanged);
    QVERIFY(!bench.link->connectUsb(QStringLiteral("/dev/zr-no-such-cutter"), 5000));
    QCOMPARE(bench.link->state(), ZRLink::Failed);
    QCOMPARE(bench.link->reason(), ZRLink::NoSuchDevice);
    // The single change is the one to Failed: no Connecting is announced for a device that is not
    // there.
    QCOMPARE(states.size(), 1);
}

void tst_Link::forbiddenDeviceFailsAtOnce()
{
    // Permission bits do not stop root, so the open would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0)
        QSKIP("root may open any node");
    QTemporaryFile node;
    QVERIFY(node.open());
    // An empty permission set is mode 000. The temporary file then stands for a device node that
    // its own user may not open.
    QVERIFY(node.setPermissions(QFileDevice::Permissions()));
    Bench bench;
    QString error;
    QVERIFY2(bench.make(&error), qPrintable(error));
    QVERIFY(!bench.link->connectUsb(node.fileName(), 5000));
    QCOMPARE(bench.link->reason(), ZRLink::PermissionDenied);
}

namespace {
// A driver whose channel reports down from inside connectDevice.
class InstantlyDown : public ZRDeviceInterface
{
public:
    bool connectDevice() override
    {
        // A direct emit runs the link's handler before connectDevice returns. The link therefore
        // learns of the failure while it is still inside its connect call.
        emit message(DevStatus, QStringLiteral("TCP DISCONNECTED."));
        // Reports success although the channel is already down, so the link must not let this
        // result cover the failure it was told of.
        return true;
    }
};
} // namespace

void tst_Link::failureInsideConnectIsToldAtOnce()
{
    // Declared before the link that points to it, so it is destroyed after the link.
    InstantlyDown driver;
    ZRLink link(&driver);
    QSignalSpy states(&link, &ZRLink::stateChanged);
    QVERIFY(!link.connectTcp(QStringLiteral("127.0.0.1"), 9100, 30000));
    QCOMPARE(link.state(), ZRLink::Failed);
    QCOMPARE(states.size(), 2); // Connecting, Failed
    // Gives a queued or delayed notice time to arrive; the same failure must not be announced
    // twice.
    QTest::qWait(50);
    QCOMPARE(states.size(), 2);
}

void tst_Link::silentCutterIsLostLikeAnyChannel_data()
{
    // Borrows the rows for tcp and pty, so a channel added there is tested for silence too.
    connectsAndDisconnects_data();
}

void tst_Link::silentCutterIsLostLikeAnyChannel()
{
    QFETCH(QString, channel);
    Bench bench;
    HOST_CONNECT(bench, channel);
    bench.link->setSilenceLimit(1500);
    QCOMPARE(bench.link->silenceLimit(), 1500);
    // The simulator stops answering but does not close the channel. Only the silence limit can
    // reveal the loss, hence the reason Silent.
    bench.sim.setSilent(true);
    // The default limit of a QTRY check is 5000 ms; 8000 leaves ample room beyond the 1500 ms of
    // silence.
    QTRY_COMPARE_WITH_TIMEOUT(bench.link->state(), ZRLink::Lost, 8000);
    QCOMPARE(bench.link->reason(), ZRLink::Silent);
}

void tst_Link::reconnectsAfterADroppedLink()
{
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    bench.link->setReconnectInterval(200);
    bench.link->setReconnect(true);
    QSignalSpy states(bench.link.get(), &ZRLink::stateChanged);
    // The pointer is kept from before the drop, so that the check at the end compares the identity
    // of the record, not its contents.
    ZRDeviceProperty *address = bench.driver->property_ptr("TCP");
    bench.sim.dropLinks();
    // At least three, since an attempt that fails and is repeated adds more changes.
    QTRY_VERIFY(states.size() >= 3); // Lost, Connecting, Connected
    QCOMPARE(states.at(0).at(0).value<ZRLink::State>(), ZRLink::Lost);
    QTRY_COMPARE(bench.link->state(), ZRLink::Connected);
    // The same address record serves the new attempt (a new one would leak).
    QCOMPARE(bench.driver->property_ptr("TCP"), address);
    bench.link->setReconnect(false);
}

void tst_Link::readAnswered()
{
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    // Sets the register behind SP1_SPEED to a raw 120, which the driver's record must hold
    // unconverted after the read.
    bench.sim.setCmdRegister(1, 120);
    // The keys end in different ways: the lower-case one is found, the group CAMERA_OFFSET is
    // answered through its members, WORK_MODE cannot be read, and DEVICE_MODEL_NAME is unknown.
    ZRReadRequest *read = ZRRecordIO::read(bench.link.get(),
                                           {"sp1_speed", "DEVICE_INFO", "CAMERA_OFFSET", "WORK_MODE", "DEVICE_MODEL_NAME"}, 3000);
    QSignalSpy finished(read, &ZRReadRequest::finished);
    QVERIFY(finished.wait(5000));
    QVERIFY(read->unanswered().isEmpty());
    QCOMPARE(read->unreadable(), QStringList{"WORK_MODE"});
    QCOMPARE(read->unknown(), QStringList{"DEVICE_MODEL_NAME"});
    // Nothing was left unanswered, yet the read is not ok: an unreadable or unknown key is enough
    // to spoil it.
    QVERIFY(!read->ok());
    QVERIFY(read->answered().contains("CAMERA_OFFSET_X"));
    QVERIFY(read->answered().contains("SP1_SPEED"));
    QCOMPARE(bench.driver->property_ptr("SP1_SPEED")->value().toUInt(), 120u);
    QVERIFY(bench.driver->property_ptr("DEVICE_MODEL")->value().toString().contains("simulated"));
}

void tst_Link::readOfSilentCutterTimesOut()
{
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    ZRDeviceProperty *speed = bench.driver->property_ptr("SP1_SPEED");
    // Value and signal count are both watched: a record that was overwritten and then restored
    // would pass the first check but not the second.
    const QVariant before = speed->value();
    QSignalSpy changes(speed, &ZRDeviceProperty::valueChanged);
    bench.sim.setSilent(true);
    ZRReadRequest *read = ZRRecordIO::read(bench.link.get(), {"SP1_SPEED", "HEARTBEAT"}, 400);
    QSignalSpy finished(read, &ZRReadRequest::finished);
    QVERIFY(finished.wait(5000));
    QVERIFY(!read->ok());
    QCOMPARE(read->unanswered(), (QStringList{"SP1_SPEED", "HEARTBEAT"}));
    QVERIFY(read->errorString().contains("SP1_SPEED"));
    // Nothing but the cutter's answers goes into live records.
    QCOMPARE(speed->value(), before);
    QCOMPARE(changes.size(), 0);
    // A read that runs out of time is a failure of that request alone; it does not bring the link
    // down.
    QCOMPARE(bench.link->state(), ZRLink::Connected);
}

void tst_Link::writeIsVerified()
{
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    ZRWriteRequest *write = ZRRecordIO::write(bench.link.get(),
                                              {{"SP1_SPEED", "300"}, {"CAMERA_OFFSET_X", "-2.5"}, {"PLATFORM_OFFSET", 200}},
                                              3000);
    QSignalSpy finished(write, &ZRWriteRequest::finished);
    QVERIFY(finished.wait(5000));
    QVERIFY2(write->ok(), qPrintable(write->errorString()));
    // held() gives the device value and heldText() the displayed one. A speed step is 1.5, so 300
    // is held as 200.
    QCOMPARE(write->held("SP1_SPEED").toUInt(), 200u);
    QCOMPARE(write->heldText("CAMERA_OFFSET_X"), QStringLiteral("-2.500"));
    QVERIFY(write->confirmed("PLATFORM_OFFSET"));
    QCOMPARE(write->answer("PLATFORM_OFFSET"), 0);
    QCOMPARE(bench.sim.cmdRegister(1), quint16(200));
    // -2.5 in steps of 0.005 is -500, which a 16-bit register holds as 65536 - 500 = 65036.
    QCOMPARE(bench.sim.cmdRegister(11), quint16(65036));
    QCOMPARE(bench.sim.ccmdRegister(69).value(0).toInt(), 200);
    // Read back after the write.
    QVERIFY(bench.framesHolding("GET1;") >= 1);
}

void tst_Link::roundedWriteSaysSo()
{
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    ZRWriteRequest *write = ZRRecordIO::write(bench.link.get(), {{"SP2_SPEED", "151"}}, 3000);
    QSignalSpy finished(write, &ZRWriteRequest::finished);
    QVERIFY(finished.wait(5000));
    QVERIFY2(write->ok(), qPrintable(write->errorString()));
    // 151 / 1.5 is 100.67, which is cut to 100 and shows as 150. The write still counts as ok, so
    // a caller who cares about the exact value must ask rounded().
    QVERIFY(write->rounded("SP2_SPEED"));
    QCOMPARE(write->heldText("SP2_SPEED"), QStringLiteral("150"));
    QCOMPARE(write->requestedText("SP2_SPEED"), QStringLiteral("151"));
}

void tst_Link::refusedValueSendsNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("out of range") << "SP1_SPEED" << "2000";
    QTest::newRow("scale 1e30") << "SCALE_X" << "1e30";
    QTest::newRow("heartbeat 0") << "HEARTBEAT" << "0";
    // ETX would end the frame in the middle of the text, and the bytes after it would no longer be
    // read as part of the value. The literal is split so that "20" does not join the hex escape.
    QTest::newRow("frame bytes in text") << "DEVICE_ID" << QStringLiteral("X\x03\x02" "20;CMD;SET125:2;\x03");
}

void tst_Link::refusedValueSendsNothing()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    ZRDeviceProperty *record = bench.driver->property_ptr(key.toLatin1().constData());
    const QVariant before = record->value();
    // Frames still under way from connecting get time to arrive, then the log is cleared, so later
    // counts belong to the write.
    QTest::qWait(50);
    bench.frames.clear();
    // A good value beside the bad one is not sent either.
    ZRWriteRequest *write = ZRRecordIO::write(bench.link.get(), {{"SP2_PRESSURE", "100"}, {key, value}}, 1000);
    QSignalSpy finished(write, &ZRWriteRequest::finished);
    QVERIFY(finished.wait(3000));
    QVERIFY(!write->ok());
    QVERIFY(write->refusedBeforeSending());
    QVERIFY2(write->errorString().contains(key), qPrintable(write->errorString()));
    // A frame sent by mistake would need a moment to reach the simulator; counting at once could
    // miss it.
    QTest::qWait(100);
    QCOMPARE(bench.framesHolding("SET"), 0);
    QCOMPARE(bench.framesHolding("CCMD;44"), 0);
    QCOMPARE(record->value(), before);
}

QTEST_MAIN(tst_Link)
#include "tst_link.moc"
