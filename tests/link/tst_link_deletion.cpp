// A host deletes the driver from inside a notification that a link event
// raised: the USB channel over a real pseudo-terminal, the TCP socket over
// loopback, the device timer. Nothing of the driver runs afterwards, the
// channel whose signal was delivered is left to the event loop, and no host
// code runs while the send lock is held. Both kinds of USB channel: the
// library's own, which reports a failed write later from the event loop, and
// a transport that writes at once and reports its failure from inside send.
// Meant to run under the sanitizers.
#include <QtTest>
#include <QTcpServer>
#include <QTcpSocket>

#include "LinkFixture.h"
#include "UsbChannel.h"
#include "ZRVLT6150MAXCam.h"

using namespace linktest;

namespace {

// The library's channel, counting the frames it is handed. Once a failure is
// set it acts as a transport that writes at once and whose write fails: it
// reports that from inside send, before returning, and passes nothing on.
class CountingChannel : public UsbChannel
{
public:
    enum Failure { None, Error, DeviceGone };

    // sends outlives the channel, which the driver owns and deletes.
    explicit CountingChannel(int &sends) : m_sends(sends) {}
    Failure failure = None;

    void send(QString text) override
    {
        ++m_sends;
        if (failure == None) {
            UsbChannel::send(text);
            return;
        }
        const QPointer<UsbChannel> alive(this);
        if (failure == Error)
            emit statusChanged(2);
        if (alive)
            emit statusChanged(0);
    }

private:
    int &m_sends;
};

class Driver : public ZRVLT6150MAXCam
{
public:
    UsbChannel *usb() const { return m_usb; }
    // The driver takes this channel (and owns it) in place of making its own
    // at the next connectDevice, wired as it wires its own.
    void useChannel(UsbChannel *channel)
    {
        Q_ASSERT(!m_usb);
        m_usb = channel;
        connect(channel, &UsbChannel::writeData, this, &Driver::slot_usb_write);
        connect(channel, &UsbChannel::readData, this, &Driver::slot_usb_read);
        connect(channel, &UsbChannel::statusChanged, this, &Driver::slot_usb_status);
    }
    // False while send_cmd holds the send lock.
    bool sendLockFree()
    {
        if (!m_sendLock.tryLock())
            return false;
        m_sendLock.unlock();
        return true;
    }
};

} // namespace

class tst_LinkDeletion : public QObject
{
    Q_OBJECT
private slots:
    void deletedFromANotification_data();
    void deletedFromANotification();
    void deletedWhileAHostOperationSends_data();
    void deletedWhileAHostOperationSends();
    void writeFailureIsReportedAfterTheLock_data();
    void writeFailureIsReportedAfterTheLock();
};

void tst_LinkDeletion::deletedFromANotification_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("deleteOn");

    // trigger: what the test does once the link is up ("" deletes on the way up).
    QTest::newRow("USB CONNECTED.") << true << "" << "USB CONNECTED.";
    QTest::newRow("STATUS valueChanged, USB link up") << true << "" << "valueChanged STATUS";
    QTest::newRow("USB DISCONNECTED. from a read") << true << "close device" << "USB DISCONNECTED.";
    QTest::newRow("USB DISCONNECTED. after sendCMD to a closed device") << true << "close device, send" << "USB DISCONNECTED.";
    QTest::newRow("USB ERROR. from a write in sendCMD") << true << "error in send" << "USB ERROR.";
    QTest::newRow("USB ERROR. from the heartbeat's write") << true << "error in heartbeat" << "USB ERROR.";
    QTest::newRow("HEARTBEAT TIMEOUT 30S., USB") << true << "silence" << "HEARTBEAT TIMEOUT 30S.";
    QTest::newRow("CONNECT_MODE valueChanged inside connectToHost") << false << "" << "valueChanged CONNECT_MODE";
    QTest::newRow("TCP CONNECTED.") << false << "" << "TCP CONNECTED.";
    QTest::newRow("TCP DISCONNECTED.") << false << "close peer" << "TCP DISCONNECTED.";
    QTest::newRow("STATUS valueChanged, TCP link up") << false << "" << "valueChanged STATUS";
    QTest::newRow("HEARTBEAT TIMEOUT 30S., TCP") << false << "silence" << "HEARTBEAT TIMEOUT 30S.";
}

void tst_LinkDeletion::deletedFromANotification()
{
    QFETCH(bool, usb);
    QFETCH(QString, trigger);
    QFETCH(QString, deleteOn);

    Pty pty;
    QTcpServer server;
    QVERIFY(pty.open());
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    auto *driver = new Driver;
    QPointer<Driver> guard(driver);
    int sends = 0;
    CountingChannel *failing = nullptr;
    if (trigger.startsWith(QLatin1String("error in "))) {
        failing = new CountingChannel(sends);
        driver->useChannel(failing);
    }
    addLinkRecords(driver, 1, server.serverPort());
    driver->set_watchdog_limit(100);
    QStringList messages;
    bool armed = trigger.isEmpty();
    bool lockFree = true;
    auto drop = [&] {
        if (!armed || !guard)
            return;
        lockFree = guard->sendLockFree();
        delete guard.data();
    };
    connect(driver, &ZRDeviceInterface::message, &server,
            [&](ZRDeviceInterface::ZRDeviceMessage, const QString &text) {
                messages.append(text);
                if (text == deleteOn)
                    drop();
            });
    if (deleteOn.startsWith(QLatin1String("valueChanged "))) {
        const QByteArray key = deleteOn.mid(13).toLatin1();
        connect(driver->property_ptr(key.constData()), &ZRDeviceProperty::valueChanged, &server, drop);
    }

    if (usb)
        driver->setUSBPath(pty.slave);
    else
        driver->setIPAddress(QStringLiteral("127.0.0.1"));
    QVERIFY(driver->connectDevice());
    if (!armed) {
        QTRY_VERIFY(messages.contains(usb ? QStringLiteral("USB CONNECTED.") : QStringLiteral("TCP CONNECTED.")));
        QTcpSocket *peer = usb ? nullptr : server.nextPendingConnection();
        armed = true;
        if (trigger == QLatin1String("close device")) {
            pty.close();
        } else if (trigger == QLatin1String("close device, send")) {
            // The device is gone before the channel has noticed: the write
            // fails, reported from the event loop after sendCMD returned.
            pty.close();
            driver->sendCMD(frame("CCMD", "1010;"));
            QVERIFY(guard);
        } else if (failing) {
            // A channel that reports an error from inside its send.
            failing->failure = CountingChannel::Error;
            if (trigger == QLatin1String("error in send")) {
                driver->sendCMD(frame("CCMD", "1010;"));
                QVERIFY(guard.isNull());
            }
        } else if (trigger == QLatin1String("close peer")) {
            QVERIFY(peer);
            peer->close();
        }
        // "silence": the cutter answers nothing.
    }
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
    QVERIFY2(lockFree, "host code ran under the send lock");
    const int sendsAtDeletion = sends;
    // Deferred deletions and late events of the channel run now.
    QTest::qWait(200);
    QCOMPARE(messages.count(deleteOn), deleteOn.startsWith(QLatin1String("valueChanged")) ? 0 : 1);
    if (failing)
        QCOMPARE(sends, sendsAtDeletion);
}

void tst_LinkDeletion::deletedWhileAHostOperationSends_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("deleteOn");
    const int inLoop = CountingChannel::None;
    const int inSend = CountingChannel::Error;
    QTest::newRow("startTask, the copies frame fails in send") << "startTask" << inSend << "USB ERROR.";
    QTest::newRow("move, the first axis fails in send") << "move" << inSend << "USB ERROR.";
    QTest::newRow("startTask, closed device") << "startTask" << inLoop << "USB DISCONNECTED.";
    QTest::newRow("move, closed device") << "move" << inLoop << "USB DISCONNECTED.";
}

// A host operation sends several frames, the write fails, and the host
// deletes the driver from the failure's message: nothing more is sent,
// nothing freed is touched. A channel that fails inside send stops the
// operation at its first frame; the library's channel takes every frame and
// reports the failed write from the event loop, after the operation.
void tst_LinkDeletion::deletedWhileAHostOperationSends()
{
    QFETCH(QString, operation);
    QFETCH(int, failure);
    QFETCH(QString, deleteOn);
    Pty pty;
    QVERIFY(pty.open());
    auto *driver = new Driver;
    QPointer<Driver> guard(driver);
    int sends = 0;
    auto *channel = new CountingChannel(sends);
    driver->useChannel(channel);
    driver->init157(driver);
    driver->move_157(driver);
    driver->setPlt(QStringLiteral("IN;PU0,0;PD100,100;"));
    QStringList messages;
    bool lockFree = true;
    int sendsAtDeletion = -1;
    int writes = 0;
    QObject context;
    connect(driver, &ZRDeviceInterface::message, &context,
            [&](ZRDeviceInterface::ZRDeviceMessage, const QString &text) {
                messages.append(text);
                if (text == deleteOn && guard) {
                    lockFree = guard->sendLockFree();
                    sendsAtDeletion = sends;
                    delete guard.data();
                }
            });
    driver->setUSBPath(pty.slave);
    QVERIFY(driver->connectDevice());
    QTRY_COMPARE(messages, QStringList{"USB CONNECTED."});
    connect(channel, &UsbChannel::writeData, &context, [&writes] { ++writes; });

    if (failure == CountingChannel::None)
        pty.close();
    channel->failure = CountingChannel::Failure(failure);
    if (operation == QLatin1String("startTask"))
        driver->startTask();
    else
        driver->move(1, 1);
    if (failure == CountingChannel::None) {
        QVERIFY(guard);
        QCOMPARE(sends, 2);
        QCOMPARE(messages, QStringList{"USB CONNECTED."});
        QTRY_VERIFY(guard.isNull());
    } else {
        QVERIFY(guard.isNull());
        QCOMPARE(sends, 1);
    }
    QVERIFY2(lockFree, "host code ran under the send lock");
    QCOMPARE(sendsAtDeletion, sends);
    QTest::qWait(100);
    QCOMPARE(messages, (QStringList{"USB CONNECTED.", deleteOn}));
    QCOMPARE(sends, sendsAtDeletion);
    QCOMPARE(writes, 0);
}

void tst_LinkDeletion::writeFailureIsReportedAfterTheLock_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QStringList>("expected");
    const QStringList gone{"USB CONNECTED.", "USB DISCONNECTED."};
    QTest::newRow("device gone in send") << int(CountingChannel::DeviceGone) << gone;
    QTest::newRow("channel error in send") << int(CountingChannel::Error)
                                           << QStringList{"USB CONNECTED.", "USB ERROR.", "USB DISCONNECTED."};
    QTest::newRow("closed device, reported later") << int(CountingChannel::None) << gone;
}

// A write that fails inside sendCMD is reported before sendCMD returns, after
// the lock is released; the library's channel reports a closed device from
// the event loop, after sendCMD returned. Either way the link is down and the
// next frame of the same caller is dropped.
void tst_LinkDeletion::writeFailureIsReportedAfterTheLock()
{
    QFETCH(int, failure);
    QFETCH(QStringList, expected);
    Pty pty;
    QVERIFY(pty.open());
    Driver driver;
    int sends = 0;
    auto *channel = new CountingChannel(sends);
    driver.useChannel(channel);
    addLinkRecords(&driver);
    QStringList messages;
    QList<bool> lockFree;
    connect(&driver, &ZRDeviceInterface::message, &driver,
            [&](ZRDeviceInterface::ZRDeviceMessage, const QString &text) {
                messages.append(text);
                lockFree.append(driver.sendLockFree());
            });
    driver.setUSBPath(pty.slave);
    QVERIFY(driver.connectDevice());
    QTRY_COMPARE(messages, QStringList{"USB CONNECTED."});

    int writes = 0;
    connect(channel, &UsbChannel::writeData, &driver, [&writes] { ++writes; });
    if (failure == CountingChannel::None)
        pty.close();
    channel->failure = CountingChannel::Failure(failure);
    driver.sendCMD(frame("CCMD", "1010;"));
    QCOMPARE(sends, 1);
    if (failure == CountingChannel::None) {
        QCOMPARE(messages, QStringList{"USB CONNECTED."});
        QTRY_COMPARE(messages, expected);
    } else {
        QCOMPARE(messages, expected);
    }
    QCOMPARE(lockFree, QList<bool>(expected.size(), true));
    QCOMPARE(valueOf(&driver, "STATUS").toInt(), int(T::DisConnected));
    driver.sendCMD(frame("CCMD", "1010;"));
    QCOMPARE(sends, 1);
    QTest::qWait(50);
    QCOMPARE(messages, expected);
    QCOMPARE(writes, 0);
    QVERIFY(driver.connectDevice());
}

QTEST_GUILESS_MAIN(tst_LinkDeletion)
#include "tst_link_deletion.moc"
