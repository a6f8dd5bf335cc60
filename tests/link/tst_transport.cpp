// The driver's links over real loopback sockets and a real pseudo-terminal:
// connect and disconnect, failed connects, heartbeat, watchdog.
#include <QtTest>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

#include "LinkFixture.h"
#include "ZRVLT6150MAXCam.h"

using namespace linktest;

Q_DECLARE_METATYPE(ZRDeviceInterface::ZRDeviceMessage)

namespace {
// Keeps the text of each message signal in arrival order, so a test can compare the whole history
// of a link and notice an extra or repeated report. It also opens the device timer to the tests,
// because a running timer is the visible sign that heartbeats are active.
class Driver : public ZRVLT6150MAXCam
{
public:
    QStringList messages;
    Driver()
    {
        connect(this, &ZRDeviceInterface::message, this,
                [this](ZRDeviceInterface::ZRDeviceMessage, const QString &text) { messages.append(text); });
    }
    bool timerActive() const { return m_deviceTimer.isActive(); }
    int timerInterval() const { return m_deviceTimer.interval(); }
    using ZRCommonInterface::start_device_timer;
    int status() { return valueOf(this, "STATUS").toInt(); }
};

// A cutter that accepts connections, keeps what it receives and answers
// nothing unless told.
struct FakeCutter
{
    QTcpServer server;
    // Peers stay in the list after they close. first() is therefore the earliest link, last() the
    // newest, and the size counts the connections accepted so far. The server owns the sockets, as
    // it does any socket from nextPendingConnection().
    QList<QTcpSocket *> peers;
    QByteArray received;
    bool answerHeartbeat = false;

    bool listen()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // drains the queue until it returns null.
            while (QTcpSocket *peer = server.nextPendingConnection()) {
                peers.append(peer);
                QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer] {
                    const QByteArray bytes = peer->readAll();
                    received += bytes;
                    // Looks only at the bytes of this read, not at the whole of received, so old
                    // heartbeats do not trigger another answer.
                    if (answerHeartbeat && bytes.contains("1010"))
                        peer->write(frame("CCMD", "1010,0,1;"));
                });
            }
        });
        // Port 0 lets the system pick a free port; tests pass server.serverPort() on to the
        // driver's records.
        return server.listen(QHostAddress::LocalHost, 0);
    }
    // Matches the whole framed heartbeat, so the digits 1010 inside some other frame are not
    // counted.
    int heartbeats() const { return int(received.count(frame("CCMD", "1010;"))); }
};
} // namespace

// Each test builds its own driver and its own peer, so no link state carries over from one test to
// the next. Outcomes arrive through the event loop, which is why most checks use the QTRY macros:
// they keep the loop running while they wait.
class tst_Transport : public QObject
{
    Q_OBJECT
private slots:
    void tcpConnectSendDisconnect();
    void tcpUnreachablePort();
    void usbMissingPath();
    void usbOverPty();
    void heartbeatInterval_data();
    void heartbeatInterval();
    void heartbeatIsSent();
    void watchdogTcp();
    void watchdogUsb();
    void watchdogQuietWhileRepliesArrive_data();
    void watchdogQuietWhileRepliesArrive();
    void watchdogCountsFromTheFirstUnansweredHeartbeat_data();
    void watchdogCountsFromTheFirstUnansweredHeartbeat();
    void keepAliveOnTheConnectedSocket();
    void halfReplyOfADroppedLinkIsDiscarded_data();
    void halfReplyOfADroppedLinkIsDiscarded();
    void warningHoldsUntilTheChannelReportsDown();
};

void tst_Transport::tcpConnectSendDisconnect()
{
    FakeCutter cutter;
    QVERIFY(cutter.listen());
    Driver driver;
    // With a heartbeat of 2 s, none is due yet when the received bytes are compared exactly below;
    // a heartbeat in between would break that comparison.
    addLinkRecords(&driver, 2, cutter.server.serverPort());
    auto *speed = addRecord(&driver, "SP1_SPEED", 0u, 1, 1, 1, T::CMD);

    driver.sendCMD(speed->get_cmd_bytes()); // not connected: dropped
    driver.setIPAddress("127.0.0.1");
    QCOMPARE(driver.property_ptr("TCP")->label(), QCoreApplication::translate("ZRCommonInterface", "IP 地址"));
    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages, QStringList{"TCP CONNECTED."});
    QCOMPARE(driver.status(), int(T::Working));
    QCOMPARE(valueOf(&driver, "CONNECT_MODE").toString(), QString("TCP"));
    QVERIFY(driver.timerActive());
    // A second connect on a live link is refused and returns false.
    QVERIFY(!driver.connectDevice());

    driver.sendCMD(speed->get_cmd_bytes());
    // Equality with a single frame also proves that the frame sent before connecting was dropped
    // and not queued, since a queued one would show up here as a second copy.
    QTRY_COMPARE(cutter.received, speed->get_cmd_bytes());
    // The reply names code 1, the code SP1_SPEED was registered with, so its value 321 must end up
    // in that record.
    cutter.peers.first()->write(frame("CMD", "GET1:321;"));
    QTRY_COMPARE(speed->value(), QVariant(321u));

    // The cutter's side closes, so the driver has to notice the remote end going away by itself,
    // report it once and stop its timer.
    cutter.peers.first()->close();
    QTRY_COMPARE(driver.messages, (QStringList{"TCP CONNECTED.", "TCP DISCONNECTED."}));
    QCOMPARE(driver.status(), int(T::DisConnected));
    QVERIFY(!driver.timerActive());
}

void tst_Transport::tcpUnreachablePort()
{
    quint16 port = 0;
    {
        // The server lives only in this block. It reserves a free port and gives it up again,
        // which leaves a port number where nothing listens and the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    Driver driver;
    addLinkRecords(&driver, 2, port);
    driver.setIPAddress("127.0.0.1");
    // True means only that an attempt has begun. The failure follows as a message, so a host must
    // not take the return value for a working link.
    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages, QStringList{"TCP DISCONNECTED."});
    QCOMPARE(driver.status(), int(T::DisConnected));
    // The host may try again at once.
    QVERIFY(driver.connectDevice());
}

void tst_Transport::usbMissingPath()
{
    Driver driver;
    addLinkRecords(&driver);
    driver.setUSBPath("/dev/zr-no-such-cutter");
    driver.setIPAddress("127.0.0.1"); // USB wins once named
    QCOMPARE(driver.property_ptr("USB")->label(), QCoreApplication::translate("ZRCommonInterface", "USB 地址"));
    QVERIFY(driver.connectDevice());
    // The outcome comes from the event loop, after connectDevice returned.
    QVERIFY(driver.messages.isEmpty());
    // Nothing stays open after a failed open: the error, then the link down,
    // so that the host can correct the path and connect again.
    QTRY_COMPARE(driver.messages, (QStringList{"USB ERROR.", "USB DISCONNECTED."}));
    QCOMPARE(driver.status(), int(T::DisConnected));
    QCOMPARE(valueOf(&driver, "CONNECT_MODE").toString(), QString("USB"));
    QVERIFY(driver.connectDevice());
    // The second attempt fails like the first and adds the same pair of messages, 2 + 2 = 4, which
    // shows that the driver was ready to try again.
    QTRY_COMPARE(driver.messages.size(), 4);
}

void tst_Transport::usbOverPty()
{
    Pty pty;
    QVERIFY(pty.open());
    Driver driver;
    addLinkRecords(&driver);
    auto *offset = addRecord(&driver, "CAMERA_OFFSET_X", 0u, 11, 11, 3, T::CMD);
    driver.setUSBPath(pty.slave);
    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages, QStringList{"USB CONNECTED."});
    QCOMPARE(driver.status(), int(T::Working));

    offset->setValue(-500);
    driver.sendCMD(offset->set_cmd_bytes());
    QByteArray seen;
    // The macro evaluates its expression repeatedly, and the pty may hand over the frame in
    // pieces. Appending whatever is new each time collects them until the whole frame is there.
    QTRY_VERIFY((seen += pty.readAvailable()) == offset->set_cmd_bytes());

    // The record spans three codes from 11 on. The low word is 4464 and the next one 1, so the
    // value is 4464 + 1 * 65536 = 70000; the third word is 0.
    const QByteArray reply = frame("CMD", "GET11:4464;12:1;13:0;");
    // The reply is written in two parts, so the driver has to hold an incomplete frame until the
    // rest of it arrives.
    QVERIFY(pty.write(reply.left(9)));
    QVERIFY(pty.write(reply.mid(9)));
    QTRY_COMPARE(offset->value(), QVariant(70000));

    // Closing the master end hangs up the slave, which is how a pulled cable looks to the driver
    // here.
    pty.close();
    QTRY_COMPARE(driver.messages, (QStringList{"USB CONNECTED.", "USB DISCONNECTED."}));
    QCOMPARE(driver.status(), int(T::DisConnected));
    QVERIFY(!driver.timerActive());
}

void tst_Transport::heartbeatInterval_data()
{
    QTest::addColumn<QVariant>("heartbeat");
    QTest::addColumn<int>("interval");
    QTest::newRow("2 s") << QVariant(2) << 2000;
    QTest::newRow("1 s") << QVariant(1) << 1000;
    // A QTimer with interval 0 fires on every pass of the event loop and would flood the cutter,
    // so values below 1 are raised to one second.
    QTest::newRow("0 clamps to 1 s") << QVariant(0) << 1000;
    QTest::newRow("negative clamps to 1 s") << QVariant(-5) << 1000;
}

void tst_Transport::heartbeatInterval()
{
    QFETCH(QVariant, heartbeat);
    QFETCH(int, interval);
    Driver driver;
    addLinkRecords(&driver);
    driver.property_ptr("HEARTBEAT")->setValue(heartbeat);
    // Starts the timer directly, without a link, so the interval can be checked without waiting
    // for a tick. HEARTBEAT has to be set before this call.
    driver.start_device_timer();
    QVERIFY(driver.timerActive());
    QCOMPARE(driver.timerInterval(), interval);
    driver.heartbeat_switch(false);
    QVERIFY(!driver.timerActive());
}

void tst_Transport::heartbeatIsSent()
{
    FakeCutter cutter;
    QVERIFY(cutter.listen());
    Driver driver;
    addLinkRecords(&driver, 1, cutter.server.serverPort());
    driver.setIPAddress("127.0.0.1");
    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages, QStringList{"TCP CONNECTED."});
    QCOMPARE(driver.timerInterval(), 1000);
    // Two ticks of 1 s take about 2 s; the 4 s limit leaves room for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(cutter.heartbeats() >= 2, 4000);
    // Nothing but heartbeats went out.
    QCOMPARE(cutter.received.size(), cutter.heartbeats() * frame("CCMD", "1010;").size());
}

void tst_Transport::watchdogTcp()
{
    FakeCutter cutter;
    QVERIFY(cutter.listen());
    Driver driver;
    addLinkRecords(&driver, 1, cutter.server.serverPort());
    driver.set_watchdog_limit(300);
    driver.setIPAddress("127.0.0.1");
    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages, QStringList{"TCP CONNECTED."});

    // The first heartbeat leaves at about 1000 ms. At the tick near 2000 ms it has gone unanswered
    // for 1000 ms, more than the 300 ms limit, so the link is cut. The message text is the same
    // for the other limits used in these tests.
    QTRY_COMPARE_WITH_TIMEOUT(driver.messages, (QStringList{"TCP CONNECTED.", "HEARTBEAT TIMEOUT 30S."}), 4000);
    QCOMPARE(driver.status(), int(T::DisConnected));
    // Once per silence: the timer is down and nothing else ticks.
    QVERIFY(!driver.timerActive());
    // The cutter sees its end close as well, so the driver really shut the socket and did not just
    // change its status.
    QTRY_COMPARE(cutter.peers.first()->state(), QAbstractSocket::UnconnectedState);

    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages.last(), QString("TCP CONNECTED."));
    // A second accepted peer proves that a new connection was made and the old one not reused.
    QCOMPARE(cutter.peers.size(), 2);
    QCOMPARE(driver.status(), int(T::Working));
}

void tst_Transport::watchdogUsb()
{
    Pty pty;
    QVERIFY(pty.open());
    Driver driver;
    addLinkRecords(&driver, 1);
    driver.set_watchdog_limit(300);
    driver.setUSBPath(pty.slave);
    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages, QStringList{"USB CONNECTED."});
    QTRY_COMPARE_WITH_TIMEOUT(driver.messages.size(), 2, 4000);
    QCOMPARE(driver.messages.last(), QString("HEARTBEAT TIMEOUT 30S."));
    QCOMPARE(driver.status(), int(T::DisConnected));
    QVERIFY(!driver.timerActive());

    // The device was closed, so it opens again.
    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages.last(), QString("USB CONNECTED."));
    // Drains the heartbeat that the first link left in the pty.
    pty.readAvailable();
    QVERIFY(pty.write(frame("CCMD", "1010,0,1;")));
    QTRY_COMPARE(valueOf(&driver, "HEARTBEAT"), QVariant(1));
}

void tst_Transport::watchdogQuietWhileRepliesArrive_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("limit above the interval") << 1500;
    // Before, the count ran from the link coming up and cut the link off at
    // the first tick, before any heartbeat had been sent.
    QTest::newRow("limit below the interval") << 300;
}

void tst_Transport::watchdogQuietWhileRepliesArrive()
{
    QFETCH(int, limit);
    FakeCutter cutter;
    // Must be set before the link comes up, so that the very first heartbeat already gets its
    // answer.
    cutter.answerHeartbeat = true;
    QVERIFY(cutter.listen());
    Driver driver;
    addLinkRecords(&driver, 1, cutter.server.serverPort());
    driver.set_watchdog_limit(limit);
    driver.setIPAddress("127.0.0.1");
    QVERIFY(driver.connectDevice());
    // Three ticks span more than the limit; each answer restarts the count.
    QTRY_VERIFY_WITH_TIMEOUT(cutter.heartbeats() >= 3, 6000);
    // With a limit of 300 ms, each tick comes 1000 ms after the previous heartbeat, well past the
    // limit. The link survives only because the answer ended the wait before that tick.
    QCOMPARE(driver.messages, QStringList{"TCP CONNECTED."});
    QCOMPARE(driver.status(), int(T::Working));
}

void tst_Transport::watchdogCountsFromTheFirstUnansweredHeartbeat_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("heartbeats");
    // Ticks each second; the first heartbeat starts the count, the first tick
    // after the limit has passed ends the link instead of sending.
    QTest::newRow("limit 300 ms: cut at the second tick") << 300 << 1;
    // The first heartbeat goes out at 1000 ms. At 2000 ms only 1000 ms have passed, so a second
    // one is sent; at 3000 ms it is 2000 ms, over 1500, and the link is cut after two heartbeats.
    QTest::newRow("limit 1500 ms: cut at the third tick") << 1500 << 2;
}

void tst_Transport::watchdogCountsFromTheFirstUnansweredHeartbeat()
{
    QFETCH(int, limit);
    QFETCH(int, heartbeats);
    FakeCutter cutter;
    QVERIFY(cutter.listen());
    Driver driver;
    addLinkRecords(&driver, 1, cutter.server.serverPort());
    driver.set_watchdog_limit(limit);
    driver.setIPAddress("127.0.0.1");
    QElapsedTimer sinceUp;
    // Stays at -1 until the timeout message arrives, so any value from 0 up means that the link
    // was cut.
    qint64 cutAfter = -1;
    connect(&driver, &ZRDeviceInterface::message, &driver,
            [&](ZRDeviceInterface::ZRDeviceMessage, const QString &text) {
                if (text == QLatin1String("TCP CONNECTED."))
                    sinceUp.start();
                else if (text == QLatin1String("HEARTBEAT TIMEOUT 30S."))
                    cutAfter = sinceUp.elapsed();
            });
    QVERIFY(driver.connectDevice());
    QTRY_VERIFY_WITH_TIMEOUT(cutAfter >= 0, 6000);
    // No later than the limit plus two intervals, counted in ticks; never
    // before the limit has passed since the first heartbeat went out.
    QCOMPARE(cutter.heartbeats(), heartbeats);
    // The clock starts when the link comes up and the first heartbeat leaves 1000 ms later, so the
    // cut cannot come before 1300 ms or 2500 ms for the two rows. Only this lower bound is
    // checked, because a busy machine can make ticks late.
    QVERIFY2(cutAfter >= 1000 + limit, qPrintable(QString::number(cutAfter)));
    QCOMPARE(driver.status(), int(T::DisConnected));
}

void tst_Transport::keepAliveOnTheConnectedSocket()
{
    FakeCutter cutter;
    QVERIFY(cutter.listen());
    Driver driver;
    addLinkRecords(&driver, 2, cutter.server.serverPort());
    driver.setIPAddress("127.0.0.1");
    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages, QStringList{"TCP CONNECTED."});
    auto *socket = driver.findChild<QTcpSocket *>();
    QVERIFY(socket);
    int on = 0;
    // getsockopt reads this as the size of the buffer and writes the used size back, so it must be
    // set before the call.
    socklen_t size = sizeof on;
    QCOMPARE(::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_KEEPALIVE, &on, &size), 0);
    QCOMPARE(on, 1);

    // Again on the next link of the same socket.
    cutter.peers.first()->close();
    QTRY_COMPARE(driver.messages.last(), QString("TCP DISCONNECTED."));
    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages.last(), QString("TCP CONNECTED."));
    // Reset so that the 1 from the first link cannot pass for an answer about the second.
    // Reconnecting gives the QTcpSocket a new descriptor, and the option has to be set on that one
    // again.
    on = 0;
    QCOMPARE(::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_KEEPALIVE, &on, &size), 0);
    QCOMPARE(on, 1);
}

void tst_Transport::halfReplyOfADroppedLinkIsDiscarded_data()
{
    QTest::addColumn<bool>("usb");
    QTest::newRow("tcp") << false;
    QTest::newRow("usb") << true;
}

// The first half of a reply arrives, the link drops, and the next link
// starts with what would complete it: the two halves never make a reply.
void tst_Transport::halfReplyOfADroppedLinkIsDiscarded()
{
    QFETCH(bool, usb);
    FakeCutter cutter;
    QVERIFY(cutter.listen());
    Pty pty;
    QVERIFY(pty.open());
    Driver driver;
    addLinkRecords(&driver, 2, cutter.server.serverPort());
    auto *speed = addRecord(&driver, "SP1_SPEED", 0u, 1, 1, 1, T::CMD);
    if (usb)
        driver.setUSBPath(pty.slave);
    else
        driver.setIPAddress("127.0.0.1");
    const QString up = usb ? "USB CONNECTED." : "TCP CONNECTED.";
    const QString down = usb ? "USB DISCONNECTED." : "TCP DISCONNECTED.";
    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages, QStringList{up});

    const QByteArray reply = frame("CMD", "GET1:321;");
    // Cuts off the last five bytes, "321;" and the closing byte. The head thus ends in "GET1:",
    // and joining it to the tail would give a valid reply of 321.
    const QByteArray head = reply.left(reply.size() - 5);
    if (usb)
        QVERIFY(pty.write(head));
    else
        cutter.peers.first()->write(head);
    // Waits until the half reply is in the buffer. Without this the link could drop first, and
    // there would be nothing to discard.
    QTRY_COMPARE(driver.receive_buffer(), head);

    if (usb) {
        pty.close();
        QVERIFY(pty.open());
        // The reopened pty can have another slave name, so the driver needs the new path before it
        // connects again.
        driver.setUSBPath(pty.slave);
    } else {
        cutter.peers.first()->close();
    }
    QTRY_COMPARE(driver.messages, (QStringList{up, down}));
    // This is the check that proves the discard: the buffer is empty once the link is down, before
    // the next one starts.
    QVERIFY(driver.receive_buffer().isEmpty());

    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages, (QStringList{up, down, up}));
    // The orphaned tail comes first and a whole reply follows at once, so the driver must skip the
    // stray bytes and still find the frame with 77.
    const QByteArray tail = reply.right(5) + frame("CMD", "GET1:77;");
    if (usb)
        QVERIFY(pty.write(tail));
    else
        cutter.peers.last()->write(tail);
    QTRY_COMPARE(speed->value(), QVariant(77u));
    QVERIFY(driver.receive_buffer().isEmpty());
}

// "USB ERROR." holds the link in Warning: frames are dropped and
// connectDevice refuses until the channel reports 0.
void tst_Transport::warningHoldsUntilTheChannelReportsDown()
{
    Pty pty;
    QVERIFY(pty.open());
    Driver driver;
    addLinkRecords(&driver);
    driver.setUSBPath(pty.slave);
    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages, QStringList{"USB CONNECTED."});
    const QByteArray heartbeat = frame("CCMD", "1010;");
    driver.sendCMD(heartbeat);
    QByteArray seen;
    // Shows that a heartbeat gets through while the link works; otherwise the silence checked
    // further down would prove nothing.
    QTRY_VERIFY((seen += pty.readAvailable()) == heartbeat);

    // The device is still open: only the driver's own gate holds the frames.
    driver.slot_usb_status(2);
    // The slot is called directly and reports before it returns, so a plain comparison is enough.
    QCOMPARE(driver.messages.last(), QString("USB ERROR."));
    QCOMPARE(driver.status(), int(T::Warning));
    QVERIFY(!driver.timerActive());
    driver.sendCMD(heartbeat);
    QVERIFY(!driver.connectDevice());
    // Gives a wrongly written frame time to reach the pty before the check that nothing arrived.
    QTest::qWait(100);
    QCOMPARE(pty.readAvailable(), QByteArray());
    QCOMPARE(driver.messages.size(), 2);

    driver.slot_usb_status(0);
    QCOMPARE(driver.messages.last(), QString("USB DISCONNECTED."));
    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(driver.messages.last(), QString("USB CONNECTED."));
    driver.sendCMD(heartbeat);
    // The buffer still holds the first heartbeat, and with it the comparison for a single frame
    // could never match.
    seen.clear();
    QTRY_VERIFY((seen += pty.readAvailable()) == heartbeat);
}

QTEST_GUILESS_MAIN(tst_Transport)
#include "tst_transport.moc"
