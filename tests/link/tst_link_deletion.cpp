// A host deletes the driver from inside a notification that a link event
// raised: the USB channel over a real pseudo-terminal, the TCP socket over
// loopback, the device timer. Nothing of the driver runs afterwards, the
// channel whose signal was delivered is left to the event loop, and no host
// code runs while the send lock is held. Meant to run under the sanitizers.
#include <QtTest>
#include <QTcpServer>
#include <QTcpSocket>

#include "LinkFixture.h"
#include "UsbChannel.h"
#include "ZRVLT6150MAXCam.h"

using namespace linktest;

namespace {

class Driver : public ZRVLT6150MAXCam
{
public:
    UsbChannel *usb() const { return m_usb; }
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
    QTest::newRow("USB DISCONNECTED. from a write in sendCMD") << true << "close device, send" << "USB DISCONNECTED.";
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
            // The device is gone before the channel has noticed: the write fails.
            pty.close();
            driver->sendCMD(frame("CCMD", "1010;"));
        } else if (trigger == QLatin1String("error in send")
                   || trigger == QLatin1String("error in heartbeat")) {
            // A channel that reports an error from inside its send.
            UsbChannel *channel = driver->usb();
            connect(channel, &UsbChannel::writeData, channel, [channel] {
                emit channel->statusChanged(2);
                emit channel->statusChanged(0);
            });
            if (trigger == QLatin1String("error in send"))
                driver->sendCMD(frame("CCMD", "1010;"));
        } else if (trigger == QLatin1String("close peer")) {
            QVERIFY(peer);
            peer->close();
        }
        // "silence": the cutter answers nothing.
    }
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
    QVERIFY2(lockFree, "host code ran under the send lock");
    // Deferred deletions and late events of the channel run now.
    QTest::qWait(200);
    QCOMPARE(messages.count(deleteOn), deleteOn.startsWith(QLatin1String("valueChanged")) ? 0 : 1);
}

void tst_LinkDeletion::deletedWhileAHostOperationSends_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("startTask, the copies frame") << "startTask";
    QTest::newRow("move, the first axis") << "move";
}

// A host operation sends several frames; the first write fails and the
// host deletes the driver from "USB ERROR.": nothing more is sent, nothing
// freed is touched.
void tst_LinkDeletion::deletedWhileAHostOperationSends()
{
    QFETCH(QString, operation);
    Pty pty;
    QVERIFY(pty.open());
    auto *driver = new Driver;
    QPointer<Driver> guard(driver);
    driver->init157(driver);
    driver->move_157(driver);
    driver->setPlt(QStringLiteral("IN;PU0,0;PD100,100;"));
    QStringList messages;
    QObject context;
    connect(driver, &ZRDeviceInterface::message, &context,
            [&](ZRDeviceInterface::ZRDeviceMessage, const QString &text) {
                messages.append(text);
                if (text == QLatin1String("USB ERROR."))
                    delete guard.data();
            });
    driver->setUSBPath(pty.slave);
    QVERIFY(driver->connectDevice());
    QTRY_COMPARE(messages, QStringList{"USB CONNECTED."});

    int writes = 0;
    UsbChannel *channel = driver->usb();
    connect(channel, &UsbChannel::writeData, channel, [&writes, channel] {
        ++writes;
        emit channel->statusChanged(2);
        emit channel->statusChanged(0);
    });
    if (operation == QLatin1String("startTask"))
        driver->startTask();
    else
        driver->move(1, 1);
    QVERIFY(guard.isNull());
    QCOMPARE(writes, 1);
    QTest::qWait(100);
    QCOMPARE(messages, (QStringList{"USB CONNECTED.", "USB ERROR."}));
}

void tst_LinkDeletion::writeFailureIsReportedAfterTheLock_data()
{
    QTest::addColumn<bool>("deviceGone");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("device gone") << true << QStringList{"USB CONNECTED.", "USB DISCONNECTED."};
    QTest::newRow("channel error") << false << QStringList{"USB CONNECTED.", "USB ERROR.", "USB DISCONNECTED."};
}

// A write that fails inside sendCMD is reported before sendCMD returns, after
// the lock is released; the next frame of the same caller is dropped.
void tst_LinkDeletion::writeFailureIsReportedAfterTheLock()
{
    QFETCH(bool, deviceGone);
    QFETCH(QStringList, expected);
    Pty pty;
    QVERIFY(pty.open());
    Driver driver;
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
    UsbChannel *channel = driver.usb();
    connect(channel, &UsbChannel::writeData, channel, [&writes, channel, deviceGone] {
        ++writes;
        if (!deviceGone) {
            emit channel->statusChanged(2);
            emit channel->statusChanged(0);
        }
    });
    if (deviceGone)
        pty.close();
    driver.sendCMD(frame("CCMD", "1010;"));
    QCOMPARE(messages, expected);
    QCOMPARE(lockFree, QList<bool>(expected.size(), true));
    QCOMPARE(valueOf(&driver, "STATUS").toInt(), int(T::DisConnected));
    const int before = writes;
    driver.sendCMD(frame("CCMD", "1010;"));
    QCOMPARE(writes, before);
    QVERIFY(driver.connectDevice());
}

QTEST_GUILESS_MAIN(tst_LinkDeletion)
#include "tst_link_deletion.moc"
