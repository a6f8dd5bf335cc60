// What a driver does when the link or the cloud fails under it: a link
// dropped mid-job, a silent cutter, a flood without ETX, the USB device
// vanishing, and the driver deleted while connected, mid-job and with cloud
// answers outstanding. Each case ends with a reconnect that works or with a
// clean deletion.
#include <QtTest>

#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "CutterSimulator.h"
#include "NuvelaCloud.h"
#include "ZRDeviceProperty.h"
#include "ZRVLT6150MAXCam.h"

using T = ZRDeviceInterface;

namespace {

QVariant valueOf(ZRDeviceInterface *driver, const char *key)
{
    ZRDeviceProperty *record = driver->property_ptr(key);
    return record ? record->value() : QVariant();
}

int statusOf(ZRDeviceInterface *driver)
{
    return valueOf(driver, "STATUS").toInt();
}

QString sample(const char *name)
{
    QFile file(QStringLiteral(ZR_SAMPLES_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The texts of the DevStatus messages a driver sent.
struct StatusLog
{
    QStringList texts;
    explicit StatusLog(ZRDeviceInterface *driver)
    {
        QObject::connect(driver, &ZRDeviceInterface::message, driver,
                         [this](T::ZRDeviceMessage kind, const QString &text) {
                             if (kind == T::DevStatus)
                                 texts.append(text);
                         });
    }
};

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void linkDroppedMidJob_data();
    void linkDroppedMidJob();
    void zrctlReportsWhereALostJobStopped();
    void silentCutterEndsTheLinkAndReconnects_data();
    void silentCutterEndsTheLinkAndReconnects();
    void floodWithoutEtxStaysUnderTheCap_data();
    void floodWithoutEtxStaysUnderTheCap();
    void usbDeviceVanishes();
    void deletedWhileConnected_data();
    void deletedWhileConnected();
    void deletedMidJob_data();
    void deletedMidJob();
    void deletedWithCloudAnswersPending();

private:
    // A model driver from the plug-in, linked to the simulator by TCP or by
    // its pseudo-terminal, connected and working.
    ZRCommonInterface *connectedDriver(bool usb, int heartbeatSeconds = 2);
    void point(ZRCommonInterface *driver, bool usb);
    // A read that must come back: the proof that a link works.
    void verifyReadWorks(ZRCommonInterface *driver);

    ZRVLT6150MAXCam m_root;
    CutterSimulator *m_sim = nullptr;
};

void tst_Faults::init()
{
    m_sim = new CutterSimulator;
    QVERIFY(m_sim->listenTcp(QHostAddress::LocalHost, 0));
    QVERIFY2(m_sim->openPty(), qPrintable(m_sim->errorString()));
}

void tst_Faults::cleanup()
{
    delete m_sim;
    m_sim = nullptr;
}

void tst_Faults::point(ZRCommonInterface *driver, bool usb)
{
    if (usb) {
        driver->setUSBPath(m_sim->ptyPath());
    } else {
        driver->property_ptr("TCP_PORT")->setValue(int(m_sim->tcpPort()));
        driver->setIPAddress(QStringLiteral("127.0.0.1"));
    }
}

ZRCommonInterface *tst_Faults::connectedDriver(bool usb, int heartbeatSeconds)
{
    auto *driver = static_cast<ZRCommonInterface *>(m_root.initInstance());
    driver->property_ptr("HEARTBEAT")->setValue(heartbeatSeconds);
    point(driver, usb);
    if (!driver->connectDevice())
        return driver;
    (void)QTest::qWaitFor([&] { return statusOf(driver) == T::Working; }, 5000);
    return driver;
}

void tst_Faults::verifyReadWorks(ZRCommonInterface *driver)
{
    // The machine information comes back in one reply whose fields go to
    // the composite's children, the firmware among them.
    ZRDeviceProperty *info = driver->property_ptr("DEVICE_INFO");
    ZRDeviceProperty *firmware = driver->property_ptr("FIRMWARE");
    QVERIFY(info && firmware);
    QVERIFY(!info->get_cmd_bytes().isEmpty());
    firmware->setValue(QString());
    driver->sendCMD(info->get_cmd_bytes());
    QTRY_VERIFY_WITH_TIMEOUT(!firmware->value().toString().isEmpty(), 5000);
}

void tst_Faults::linkDroppedMidJob_data()
{
    QTest::addColumn<bool>("usb");
    QTest::newRow("tcp") << false;
    QTest::newRow("usb") << true;
}

void tst_Faults::linkDroppedMidJob()
{
    QFETCH(bool, usb);
    std::unique_ptr<ZRCommonInterface> driver(connectedDriver(usb));
    QCOMPARE(statusOf(driver.get()), int(T::Working));
    StatusLog log(driver.get());

    m_sim->setSpeedUp(4);
    driver->setPlt(sample("label-sheet.plt"));
    driver->startTask();
    QTRY_VERIFY_WITH_TIMEOUT(valueOf(driver.get(), "TASK").toJsonObject().value("Percent").toInt() > 0, 20000);

    m_sim->dropLinks();
    const QString lost = usb ? QStringLiteral("USB DISCONNECTED.") : QStringLiteral("TCP DISCONNECTED.");
    QTRY_VERIFY_WITH_TIMEOUT(log.texts.contains(lost), 5000);
    QCOMPARE(statusOf(driver.get()), int(T::DisConnected));
    // The job's last progress stays what the cutter last said.
    const int percent = valueOf(driver.get(), "TASK").toJsonObject().value("Percent").toInt();
    QVERIFY(percent > 0 && percent < 100);

    // A dropped pty comes back under a new path, as a replugged device would.
    point(driver.get(), usb);
    QVERIFY(driver->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(driver.get()), int(T::Working), 5000);
    verifyReadWorks(driver.get());
}

void tst_Faults::zrctlReportsWhereALostJobStopped()
{
    // zrctl on the pseudo-terminal; the device goes away in the middle of
    // the job.
    m_sim->setSpeedUp(2);
    QProcess zrctl;
    QByteArray out;
    connect(&zrctl, &QProcess::readyReadStandardOutput, &zrctl, [&] { out += zrctl.readAllStandardOutput(); });
    connect(&zrctl, &QProcess::readyReadStandardError, &zrctl, [&] { out += zrctl.readAllStandardError(); });
    zrctl.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zrctl"),
                {QStringLiteral("--usb"), m_sim->ptyPath(), QStringLiteral("job"),
                 QStringLiteral(ZR_SAMPLES_DIR "/label-sheet.plt"), QStringLiteral("--copies"),
                 QStringLiteral("3")});
    QVERIFY(zrctl.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->jobPercent() >= 2, 20000);

    m_sim->stop();
    QVERIFY(QTest::qWaitFor([&] { return zrctl.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(zrctl.exitStatus(), QProcess::NormalExit);
    QVERIFY2(zrctl.exitCode() != 0, out.constData());

    static const QRegularExpression stoppedAt(QStringLiteral("stopped at (\\d+) percent"));
    const QRegularExpressionMatch match = stoppedAt.match(QString::fromUtf8(out));
    QVERIFY2(match.hasMatch(), out.constData());
    QVERIFY2(match.captured(1).toInt() < 100, out.constData());
    QVERIFY2(!out.contains("finished"), out.constData());
}

void tst_Faults::silentCutterEndsTheLinkAndReconnects_data()
{
    QTest::addColumn<bool>("usb");
    QTest::newRow("tcp") << false;
    QTest::newRow("usb") << true;
}

void tst_Faults::silentCutterEndsTheLinkAndReconnects()
{
    QFETCH(bool, usb);
    // The cutter's own heartbeat setting comes back in every heartbeat reply
    // and sets the interval of the next link; it must stay below the limit.
    m_sim->setCcmdRegister(1010, {QStringLiteral("1")});
    std::unique_ptr<ZRCommonInterface> driver(connectedDriver(usb, 1));
    QCOMPARE(statusOf(driver.get()), int(T::Working));
    driver->set_watchdog_limit(1500);
    StatusLog log(driver.get());

    // Answered heartbeats keep the link up past the limit.
    QTest::qWait(2500);
    QCOMPARE(statusOf(driver.get()), int(T::Working));
    QVERIFY(!log.texts.contains(QStringLiteral("HEARTBEAT TIMEOUT 30S.")));

    QElapsedTimer silence;
    silence.start();
    m_sim->setSilent(true);
    QTRY_VERIFY_WITH_TIMEOUT(log.texts.contains(QStringLiteral("HEARTBEAT TIMEOUT 30S.")), 6000);
    // Not before the limit: the last answer came at most one heartbeat earlier.
    QVERIFY(silence.elapsed() >= 1500 - 1000);
    QCOMPARE(statusOf(driver.get()), int(T::DisConnected));
    // The timeout is the one notice of the loss.
    QCOMPARE(log.texts.count(QStringLiteral("HEARTBEAT TIMEOUT 30S.")), 1);

    m_sim->setSilent(false);
    QVERIFY(driver->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(driver.get()), int(T::Working), 5000);
    verifyReadWorks(driver.get());
    // A fresh link gets a fresh allowance: it stays up while answered.
    QTest::qWait(2500);
    QCOMPARE(statusOf(driver.get()), int(T::Working));
}

void tst_Faults::floodWithoutEtxStaysUnderTheCap_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<bool>("stxInside");
    QTest::newRow("tcp, no STX") << false << false;
    QTest::newRow("tcp, STX now and then") << false << true;
    QTest::newRow("usb, STX now and then") << true << true;
}

void tst_Faults::floodWithoutEtxStaysUnderTheCap()
{
    QFETCH(bool, usb);
    QFETCH(bool, stxInside);
    // A peer of the test's own that sends noise: a runaway device.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    int master = -1;
    auto closeMaster = qScopeGuard([&] { if (master >= 0) ::close(master); });

    std::unique_ptr<ZRCommonInterface> driver(static_cast<ZRCommonInterface *>(m_root.initInstance()));
    if (usb) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        driver->setUSBPath(QString::fromLocal8Bit(::ptsname(master)));
    } else {
        driver->property_ptr("TCP_PORT")->setValue(int(server.serverPort()));
        driver->setIPAddress(QStringLiteral("127.0.0.1"));
    }
    QVERIFY(driver->connectDevice());
    QTcpSocket *peer = nullptr;
    if (!usb) {
        QTRY_VERIFY(server.hasPendingConnections());
        peer = server.nextPendingConnection();
    }
    QTRY_COMPARE(statusOf(driver.get()), int(T::Working));

    QByteArray noise(64 * 1024, 'n');
    if (stxInside) {
        for (qsizetype i = 0; i < noise.size(); i += 4093)
            noise[i] = '\x02';
    }
    auto send = [&](const QByteArray &bytes) {
        if (peer) {
            peer->write(bytes);
            return;
        }
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::write(master, bytes.constData() + at, size_t(bytes.size() - at));
            if (n > 0)
                at += n;
            else
                QCoreApplication::processEvents();
        }
    };

    // Four times the cap, watched after every turn of the event loop.
    qsizetype largest = 0;
    const qsizetype total = 4 * ZRCommonInterface::ReceiveBufferCap;
    for (qsizetype sent = 0; sent < total; sent += noise.size()) {
        send(noise);
        QCoreApplication::processEvents();
        largest = qMax(largest, driver->receive_buffer().size());
    }
    QTest::qWait(300);
    largest = qMax(largest, driver->receive_buffer().size());
    QVERIFY2(largest <= ZRCommonInterface::ReceiveBufferCap, qPrintable(QString::number(largest)));
    QVERIFY(largest > 0);
    QCOMPARE(statusOf(driver.get()), int(T::Working));

    // A whole reply after the flood is read.
    ZRDeviceProperty *heartbeat = driver->property_ptr("HEARTBEAT");
    send(ZRDeviceProperty().pack(QStringLiteral("1010,7;"), QStringLiteral("CCMD")));
    // The flood still queued on the link is read first (slowly, in an
    // instrumented build).
    QTRY_COMPARE_WITH_TIMEOUT(heartbeat->value().toInt(), 7, 20000);
}

void tst_Faults::usbDeviceVanishes()
{
    std::unique_ptr<ZRCommonInterface> driver(connectedDriver(true));
    QCOMPARE(statusOf(driver.get()), int(T::Working));
    StatusLog log(driver.get());

    m_sim->stop();
    QTRY_VERIFY_WITH_TIMEOUT(log.texts.contains(QStringLiteral("USB DISCONNECTED.")), 5000);
    QCOMPARE(statusOf(driver.get()), int(T::DisConnected));
    // Frames sent to a vanished device are dropped quietly.
    driver->sendCMD(driver->property_ptr("DEVICE_INFO")->get_cmd_bytes());

    // The device is back, under a new node.
    QVERIFY(m_sim->openPty());
    driver->setUSBPath(m_sim->ptyPath());
    QVERIFY(driver->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(driver.get()), int(T::Working), 5000);
    verifyReadWorks(driver.get());
}

void tst_Faults::deletedWhileConnected_data()
{
    QTest::addColumn<bool>("usb");
    QTest::newRow("tcp") << false;
    QTest::newRow("usb") << true;
}

void tst_Faults::deletedWhileConnected()
{
    QFETCH(bool, usb);
    QSignalSpy closed(m_sim, &CutterSimulator::linkClosed);
    ZRCommonInterface *driver = connectedDriver(usb, 1);
    QCOMPARE(statusOf(driver), int(T::Working));
    // Replies on their way when the driver goes.
    m_sim->setReplyDelay(50);
    driver->sendCMD(driver->property_ptr("DEVICE_INFO")->get_cmd_bytes());
    driver->sendCMD(driver->property_ptr("HEARTBEAT")->get_cmd_bytes());
    QPointer<ZRCommonInterface> guard(driver);
    delete driver;
    QVERIFY(guard.isNull());
    // Late replies and socket events find nobody and do no harm.
    QTest::qWait(300);
    if (!usb)
        QTRY_VERIFY(!closed.isEmpty());

    // Another driver takes the cutter over.
    std::unique_ptr<ZRCommonInterface> next(connectedDriver(usb));
    QCOMPARE(statusOf(next.get()), int(T::Working));
    verifyReadWorks(next.get());
}

void tst_Faults::deletedMidJob_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<bool>("fromHandler");
    QTest::newRow("tcp") << false << false;
    QTest::newRow("usb") << true << false;
    QTest::newRow("tcp, from the progress message") << false << true;
    QTest::newRow("usb, from the progress message") << true << true;
}

void tst_Faults::deletedMidJob()
{
    QFETCH(bool, usb);
    QFETCH(bool, fromHandler);
    m_sim->setSpeedUp(4);
    ZRCommonInterface *driver = connectedDriver(usb);
    QCOMPARE(statusOf(driver), int(T::Working));
    QPointer<ZRCommonInterface> guard(driver);
    if (fromHandler) {
        // A host that closes the cutter's window when the first report comes in.
        connect(driver, &ZRDeviceInterface::message, driver,
                [driver](T::ZRDeviceMessage kind, const QString &) {
                    if (kind == T::DevTasK)
                        delete driver;
                });
    }
    driver->setPlt(sample("label-sheet.plt"));
    driver->startTask();
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull() || valueOf(driver, "TASK").toJsonObject().value("Percent").toInt() > 0,
                             20000);
    delete guard.data();
    QVERIFY(guard.isNull());
    // The cutter goes on reporting into a link nobody reads.
    QTest::qWait(500);

    if (usb) {
        // The simulator keeps the pty; a new driver opens it again.
        std::unique_ptr<ZRCommonInterface> next(connectedDriver(true));
        QCOMPARE(statusOf(next.get()), int(T::Working));
        verifyReadWorks(next.get());
    } else {
        std::unique_ptr<ZRCommonInterface> next(connectedDriver(false));
        QCOMPARE(statusOf(next.get()), int(T::Working));
        verifyReadWorks(next.get());
    }
}

// A cloud on loopback that takes requests and answers them only when told.
class LateCloud : public QTcpServer
{
public:
    QList<QTcpSocket *> held;
    int requests = 0;
    LateCloud()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                held.append(socket);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (socket->readAll().contains("HTTP/1.1"))
                        ++requests;
                });
            }
        });
    }
    void answerAll(int status, const QByteArray &body)
    {
        for (QTcpSocket *socket : held) {
            socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
    }
};

void tst_Faults::deletedWithCloudAnswersPending()
{
    LateCloud service;
    QVERIFY(service.listen(QHostAddress::LocalHost, 0));
    NuvelaCloud cloud;
    cloud.setApiBase(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(service.serverPort())));
    cloud.setWsBase(QStringLiteral("ws://127.0.0.1:%1/").arg(service.serverPort()));

    ZRCommonInterface *driver = connectedDriver(false);
    QCOMPARE(statusOf(driver), int(T::Working));
    // A lookup that got no answer waits to be sent again.
    driver->set_cloud_retry_interval(200);
    driver->setNuvelaCloud(&cloud, QStringLiteral("00ab12xyz"));
    QTRY_VERIFY_WITH_TIMEOUT(service.requests >= 2, 5000);
    driver->on_cloud_device_get(0, QByteArray());

    QPointer<ZRCommonInterface> guard(driver);
    delete driver;
    QVERIFY(guard.isNull());
    const int before = service.requests;
    // The answers arrive for a driver that is gone, and its retry never fires.
    service.answerAll(200, "{\"id\":7}");
    QTest::qWait(600);
    QCOMPARE(service.requests, before);

    // The cutter and the cloud serve the next driver.
    std::unique_ptr<ZRCommonInterface> next(connectedDriver(false));
    QCOMPARE(statusOf(next.get()), int(T::Working));
    verifyReadWorks(next.get());
    next->setNuvelaCloud(&cloud, QStringLiteral("00ab12xyz"));
    QTRY_VERIFY_WITH_TIMEOUT(service.requests >= before + 2, 5000);
}

QTEST_GUILESS_MAIN(tst_Faults)
#include "tst_faults.moc"
