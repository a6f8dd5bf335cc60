// The driver against the simulated cutter, over TCP and over a pseudo-terminal.
#include <QtTest>

#include "CutterSimulator.h"
#include "Hpgl.h"
#include "LinkFixture.h"
#include "SimFraming.h"
#include "ZRVLT6150MAXCam.h"

using namespace linktest;

Q_DECLARE_METATYPE(ZRDeviceInterface::ZRDeviceMessage)

namespace {
// One simulated connection: the driver under test plus the texts it has reported. The message
// lambda keeps this object's address and appends to the lists, so the lists are declared before
// the driver: members are destroyed in reverse order, and a message raised while the driver goes
// down still finds them alive.
struct Link
{
    // Serves as the factory for the driver; connecting, reading and writing go through the object
    // that initInstance returns, which the unique_ptr owns.
    ZRVLT6150MAXCam root;
    QStringList status;
    QStringList progress;
    QStringList qrcodes;
    std::unique_ptr<ZRDeviceInterface> driver;

    // The result is used unchecked by the helpers below, and connectTo looks up SP1_SPEED alone,
    // so a key passed here has to exist in the driver.
    ZRDeviceProperty *record(const char *key) { return driver->property_ptr(key); }

    // Connects a full driver to the simulator over "tcp" or "pty".
    bool connectTo(CutterSimulator &sim, const QString &channel)
    {
        // A driver without SP1_SPEED makes connectTo give up before it opens a channel.
        // CONNECT_OR_SKIP repeats the same lookup to tell this case, which skips the test, from a
        // channel that failed to open, which fails it.
        driver.reset(root.initInstance());
        if (!driver->property_ptr("SP1_SPEED"))
            return false;
        // Sorts by message kind: status texts and task reports have their own lists, and whatever
        // is left lands in qrcodes. Connected before connectDevice so that the first status text
        // is not missed.
        QObject::connect(driver.get(), &ZRDeviceInterface::message, driver.get(),
                         [this](ZRDeviceInterface::ZRDeviceMessage kind, const QString &text) {
                             (kind == T::DevStatus ? status : kind == T::DevTasK ? progress : qrcodes).append(text);
                         });
        if (channel == QLatin1String("pty")) {
            if (!sim.openPty())
                return false;
            driver->setUSBPath(sim.ptyPath());
        } else {
            if (!sim.listenTcp())
                return false;
            // The simulator must be listening before its port is asked for, and the record must
            // hold that port before connectDevice runs.
            record("TCP_PORT")->setValue(int(sim.tcpPort()));
            driver->setIPAddress(QStringLiteral("127.0.0.1"));
        }
        // True does not yet mean that the link is up; the caller still has to wait for the
        // CONNECTED. status text.
        return driver->connectDevice();
    }
    // Only sends the request. The answer changes the record later, from the event loop, so callers
    // poll the value with QTRY_COMPARE.
    void read(const char *key) { driver->sendCMD(record(key)->get_cmd_bytes()); }
    void write(const char *key, const QVariant &value)
    {
        // The record is changed first because set_cmd_bytes takes no argument and builds the frame
        // from the record. After a write the record therefore shows the new value whether or not
        // the cutter got it; the simulator's registers are the proof of delivery.
        record(key)->setValue(value);
        driver->sendCMD(record(key)->set_cmd_bytes());
    }
    QVariant value(const char *key) { return record(key)->value(); }
};

// A macro and not a function because QSKIP, QFAIL and QTRY_VERIFY leave by returning from the
// function they stand in; inside a helper the test itself would carry on without a link. The
// do/while makes it a single statement that takes a semicolon.
#define CONNECT_OR_SKIP(link, sim, channel)                                                   \
    do {                                                                                      \
        if (!(link).connectTo(sim, channel)) {                                                \
            if (!(link).driver || !(link).driver->property_ptr("SP1_SPEED"))                  \
                QSKIP("the model catalogue is not built");                                    \
            QFAIL(qPrintable(sim.errorString()));                                             \
        }                                                                                     \
        QTRY_VERIFY((link).status.contains("TCP CONNECTED.") || (link).status.contains("USB CONNECTED.")); \
    } while (false)
} // namespace

class tst_Simulator : public QObject
{
    Q_OBJECT
private slots:
    void framingMatchesTheDriver();
    void readerCutsALargeFrameInChunks();
    void readsSettings_data();
    void readsSettings();
    void writesAreAnswered();
    void droppedAndSilentLinks();

    void hpglLength_data();
    void hpglLength();
    void plainJobRunsToTheEnd();
    void pauseResumeStop();
    void qrcodeJobAndRequest();
    void jogMovesTheHead();
    void largeJobIsAccepted();
};

void tst_Simulator::framingMatchesTheDriver()
{
    // Across the points where the length field gains a digit.
    for (int n = 0; n < 1010; n += (n > 100 && n < 990) ? 37 : 1) {
        const QByteArray payload(n, 'p');
        // The simulator frames with its own code, so both sides are compared byte for byte, the
        // empty payload included. A difference here would make the link tests below fail for
        // reasons that have nothing to do with the driver's logic.
        QCOMPARE(sim::frame("CMD", payload), ZRDeviceProperty().pack(QString::fromLatin1(payload), "CMD"));
    }
}

void tst_Simulator::readerCutsALargeFrameInChunks()
{
    const QByteArray job = sim::frame("PLT", QByteArray(64 * 1024 * 1024, 'P'));
    // The noise ends in an ETX that no STX opened; it must yield no frame and must not harm the
    // large one behind it. The small frame at the end shows that the reader finds its place again.
    const QByteArray stream = "noise\x03" + job + sim::frame("CMD", "GET1;");
    sim::FrameReader reader;
    QList<sim::Frame> frames;
    // The 64 MiB frame is spread over more than 1024 feeds and shares its last chunk with the
    // small frame. qMin shortens that last chunk, since sliced must stay inside the stream.
    for (qsizetype at = 0; at < stream.size(); at += 65536)
        frames += reader.feed(QByteArrayView(stream).sliced(at, qMin<qsizetype>(65536, stream.size() - at)));
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0).word, QByteArray("PLT"));
    QCOMPARE(frames.at(0).payload.size(), 64 * 1024 * 1024);
    QCOMPARE(frames.at(1).payload, QByteArray("GET1;"));
    // Nothing may stay behind, neither the noise nor a piece of a finished frame.
    QCOMPARE(reader.buffered(), 0);
}

void tst_Simulator::readsSettings_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("misbehave");
    QTest::newRow("tcp") << "tcp" << false;
    QTest::newRow("pty") << "pty" << false;
    QTest::newRow("tcp, split frames, noise, late replies") << "tcp" << true;
    QTest::newRow("pty, split frames, noise, late replies") << "pty" << true;
}

void tst_Simulator::readsSettings()
{
    QFETCH(QString, channel);
    QFETCH(bool, misbehave);
    CutterSimulator sim;
    sim.setSeed(7);
    // These two values come back below as SP1_SPEED 123 and FEED_SPEED 345, which ties each key to
    // its register.
    sim.setCmdRegister(1, 123);
    sim.setCcmdRegister(71, {"345"});
    if (misbehave) {
        sim.setSplitFrames(true);
        sim.setGarbage(true);
        sim.setReplyDelay(20);
    }
    Link link;
    CONNECT_OR_SKIP(link, sim, channel);

    const char *keys[] = {"SP1_SPEED", "SP1_PRESSURE", "SP2_SPEED", "SP2_PRESSURE", "PU_SPEED",
                          "CAMERA_OFFSET_X", "CAMERA_OFFSET_Y", "TOOL_SPACE_Y", "SCALE_X", "WORKAREA_X",
                          "WORKAREA_Y", "PLATFORM_OFFSET", "FEED_SPEED", "DEVICE_INFO",
                          "DEVICE_UNIQUE_ID", "HEARTBEAT"};
    for (const char *key : keys)
        link.read(key);

    const QStringList info = sim.ccmdRegister(2);
    // Only these two values are polled; the others are compared at once. The test thus relies on
    // the earlier answers being in by the time HEARTBEAT, the last key asked for, and the unique
    // id have arrived.
    QTRY_COMPARE(link.value("HEARTBEAT"), QVariant(2));
    QTRY_COMPARE(link.value("DEVICE_UNIQUE_ID").toString(), sim.uniqueId());
    QCOMPARE(link.value("SP1_SPEED"), QVariant(123u));
    QCOMPARE(link.value("SP1_PRESSURE"), QVariant(uint(sim.cmdRegister(2))));
    QCOMPARE(link.value("SP2_SPEED"), QVariant(uint(sim.cmdRegister(3))));
    QCOMPARE(link.value("SP2_PRESSURE"), QVariant(uint(sim.cmdRegister(4))));
    QCOMPARE(link.value("PU_SPEED"), QVariant(uint(sim.cmdRegister(26))));
    QCOMPARE(link.value("CAMERA_OFFSET_X"), QVariant(-500));
    QCOMPARE(link.value("CAMERA_OFFSET_Y"), QVariant(7000));
    QCOMPARE(link.value("TOOL_SPACE_Y"), QVariant(-600));
    QCOMPARE(link.value("SCALE_X"), QVariant(10000u));
    QCOMPARE(link.value("WORKAREA_X"), QVariant(uint(sim.cmdRegister(28))));
    QCOMPARE(link.value("WORKAREA_Y"), QVariant(uint(sim.cmdRegister(29))));
    QCOMPARE(link.value("PLATFORM_OFFSET"), QVariant(200u));
    QCOMPARE(link.value("FEED_SPEED"), QVariant(345u));
    // DEVICE_MODEL and the five values after it are not among the keys read above. The five are
    // compared with fields 1 to 5 of CCMD register 2.
    QCOMPARE(link.value("DEVICE_MODEL").toString(), QString("ZR-VLT6150MAXCam (simulated)"));
    QCOMPARE(link.value("DEVICE_ID").toString(), info.at(1));
    QCOMPARE(link.value("PCB_ID").toString(), info.at(2));
    QCOMPARE(link.value("PCB_VERSION").toString(), info.at(3));
    QCOMPARE(link.value("FIRMWARE").toString(), info.at(4));
    QCOMPARE(link.value("DEVICE_CONFIG_NO").toString(), info.at(5));
}

void tst_Simulator::writesAreAnswered()
{
    CutterSimulator sim;
    Link link;
    CONNECT_OR_SKIP(link, sim, "tcp");

    // The spies are set up before the writes so that no answer can slip past them.
    QSignalSpy platform(link.record("PLATFORM_OFFSET"), &ZRDeviceProperty::retStatus);
    QSignalSpy copies(link.record("QRCODE_COPIES"), &ZRDeviceProperty::retStatus);
    QSignalSpy deviceId(link.record("DEVICE_ID"), &ZRDeviceProperty::retStatus);
    link.write("PLATFORM_OFFSET", 350u);
    link.write("QRCODE_COPIES", 4);
    link.write("DEVICE_ID", QString("CUT-42"));
    link.write("CAMERA_OFFSET_X", -1234);
    // DEVICE_ID is written after PLATFORM_OFFSET and QRCODE_COPIES, so its answer marks the point
    // where theirs would be in too. That is what gives the zero count for copies its meaning.
    QTRY_COMPARE(deviceId.size(), 1);
    QCOMPARE(platform.size(), 1);
    QCOMPARE(platform.at(0).at(0).toInt(), 0);
    QCOMPARE(copies.size(), 0);
    QCOMPARE(link.value("QRCODE_COPIES"), QVariant(4));
    QCOMPARE(sim.ccmdRegister(69), QStringList{"350"});
    QCOMPARE(sim.ccmdRegister(54), QStringList{"4"});
    QCOMPARE(sim.ccmdRegister(2).at(1), QString("CUT-42"));
    // A negative offset takes two 16-bit registers, low word first: -1234 is 0xFFFFFB2E, so
    // register 11 holds 0xFB2E and register 12 holds 0xFFFF.
    QCOMPARE(sim.cmdRegister(11), quint16(quint32(-1234) & 0xFFFF));
    QCOMPARE(sim.cmdRegister(12), quint16(0xFFFF));

    // Overwrites the value that the write left in the record, so that -1234 can only come back
    // from the cutter, with its sign rebuilt from the two words.
    link.record("CAMERA_OFFSET_X")->setValue(0u);
    link.read("CAMERA_OFFSET_X");
    QTRY_COMPARE(link.value("CAMERA_OFFSET_X"), QVariant(-1234));
}

void tst_Simulator::droppedAndSilentLinks()
{
    CutterSimulator sim;
    Link link;
    CONNECT_OR_SKIP(link, sim, "tcp");
    sim.dropLinks();
    QTRY_COMPARE(link.status.last(), QString("TCP DISCONNECTED."));

    // Silence and the short watchdog limit are set before connecting, so the new link is silent
    // from its start. The message text says 30S. whatever the limit is.
    sim.setSilent(true);
    static_cast<ZRCommonInterface *>(link.driver.get())->set_watchdog_limit(300);
    link.record("HEARTBEAT")->setValue(1);
    QVERIFY(link.driver->connectDevice());
    // The list keeps the texts of the earlier connection, so the last entry is checked; contains
    // would be satisfied by the first CONNECTED.
    QTRY_COMPARE(link.status.last(), QString("TCP CONNECTED."));
    QTRY_COMPARE_WITH_TIMEOUT(link.status.last(), QString("HEARTBEAT TIMEOUT 30S."), 4000);

    sim.setSilent(false);
    QVERIFY(link.driver->connectDevice());
    QTRY_COMPARE(link.status.last(), QString("TCP CONNECTED."));
    // A value read after the timeout shows that the same driver object carries frames both ways
    // again.
    link.read("SP2_SPEED");
    QTRY_COMPARE(link.value("SP2_SPEED"), QVariant(uint(sim.cmdRegister(3))));
}

void tst_Simulator::hpglLength_data()
{
    QTest::addColumn<QByteArray>("hpgl");
    QTest::addColumn<double>("down");
    QTest::addColumn<double>("up");

    QTest::newRow("one cut") << QByteArray("IN;PU0,0;PD400,0;PU;") << 400.0 << 0.0;
    // Down is 300 up the Y axis plus 400 along X, 700 in all; the way back from 400,300 to the
    // origin is 500 with the pen up.
    QTest::newRow("points after PD") << QByteArray("IN;PU0,0;PD0,300,400,300;PU0,0;") << 700.0 << 500.0;
    // The move to 100,100 is absolute and gives 141.42 up. After PR the pairs are offsets: 30,40
    // adds 50 and 0,0 adds nothing.
    QTest::newRow("relative") << QByteArray("PU100,100;PR;PD30,40,0,0;") << 50.0 << 141.42;
    QTest::newRow("lower case, spaces") << QByteArray("pu 0 0;pd 10 0;") << 10.0 << 0.0;
    QTest::newRow("negative coordinates") << QByteArray("PU0,0;PD-30,-40;") << 50.0 << 0.0;
    // The label runs up to the ETX, so the PD99,99 inside it moves nothing and the pen returns
    // from 10,0.
    QTest::newRow("label text is not parsed") << QByteArray("PD10,0;LBPD99,99\x03PU0,0;") << 10.0 << 10.0;
}

void tst_Simulator::hpglLength()
{
    QFETCH(QByteArray, hpgl);
    QFETCH(double, down);
    QFETCH(double, up);
    const sim::HpglPath path = sim::measureHpgl(hpgl);
    // The tolerance covers expected values rounded to two decimals, such as 141.42.
    QVERIFY2(qAbs(path.penDown - down) < 0.01, QByteArray::number(path.penDown));
    QVERIFY2(qAbs(path.penUp - up) < 0.01, QByteArray::number(path.penUp));
}

void tst_Simulator::plainJobRunsToTheEnd()
{
    CutterSimulator sim;
    sim.setSpeedUp(20);
    sim.setCmdRegister(3, 100); // 100 mm/s
    Link link;
    CONNECT_OR_SKIP(link, sim, "tcp");

    // 4000 units = 100 mm: one second a copy at 100 mm/s, 50 ms with the speed-up.
    link.record("TASK_MODE")->setValue(0);
    link.record("TASK_COPIES")->setValue(2);
    link.driver->setPlt("IN;PU0,0;PD4000,0;PU0,0;");
    QSignalSpy ended(&sim, &CutterSimulator::jobEnded);
    link.driver->startTask();
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).toInt(), int(CutterSimulator::JobIdle));

    // The simulator's own signal can come before the driver has received the last report, so this
    // one is waited for. Field 5 is the percentage; value gives an empty string if the field is
    // absent.
    QTRY_VERIFY(!link.progress.isEmpty() && link.progress.last().split(',').value(5) == "100.0");
    for (const QString &report : std::as_const(link.progress))
        QCOMPARE(report.split(',').size(), 9);
    // The fields run on from the status: 1 for cutting, the file name, 2 copies wanted, 0
    // finished. The TASK record carries the same facts as JSON.
    QVERIFY(link.progress.first().startsWith("66,1,job-1.plt,2,0,"));
    const QJsonObject task = link.value("TASK").toJsonObject();
    QCOMPARE(task.value("Status").toInt(), 0);
    QCOMPARE(task.value("FileName").toString(), QString("job-1.plt"));
    QCOMPARE(task.value("TaskCopies").toInt(), 2);
    QCOMPARE(task.value("Finished").toInt(), 2);
    QCOMPARE(task.value("Percent").toInt(), 100);
}

void tst_Simulator::pauseResumeStop()
{
    CutterSimulator sim;
    Link link;
    CONNECT_OR_SKIP(link, sim, "pty");
    QSignalSpy reports(&sim, &CutterSimulator::jobProgress);
    QByteArrayList frames;
    connect(&sim, &CutterSimulator::frameReceived, &sim, [&](const QByteArray &f) { frames << f; });
    // No job: a command is not answered with a report.
    link.driver->sendCMD(link.record("TASK_PAUSE")->set_cmd_bytes());
    // First makes sure the command has arrived; only then does the short wait without a report
    // prove anything.
    QTRY_VERIFY(frames.join().contains("SET125:0;"));
    QTest::qWait(50);
    QCOMPARE(reports.size(), 0);
    link.record("TASK_COPIES")->setValue(1);
    // A metre at the factory cut speed: several seconds, far longer than the test.
    link.driver->setPlt("IN;PU0,0;PD40000,0;");
    link.driver->startTask();
    QTRY_COMPARE(sim.jobStatus(), CutterSimulator::JobCutting);

    link.driver->sendCMD(link.record("TASK_PAUSE")->set_cmd_bytes());
    QTRY_COMPARE(sim.jobStatus(), CutterSimulator::JobPaused);
    QTRY_COMPARE(link.value("TASK").toJsonObject().value("Status").toInt(), 2);
    const double paused = sim.jobPercent();
    // A command that changes nothing is still answered with the job's state.
    reports.clear();
    // The reports were cleared just before, so the single one counted here answers this second
    // pause.
    link.driver->sendCMD(link.record("TASK_PAUSE")->set_cmd_bytes());
    QTRY_COMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).at(0).toInt(), int(CutterSimulator::JobPaused));

    link.driver->sendCMD(link.record("TASK_RESUME")->set_cmd_bytes());
    QTRY_COMPARE(sim.jobStatus(), CutterSimulator::JobCutting);
    QTRY_COMPARE(link.value("TASK").toJsonObject().value("Status").toInt(), 1);
    // Progress beyond the value noted at the pause shows that cutting really went on, not just
    // that the status changed.
    QTRY_VERIFY(sim.jobPercent() > paused);

    QSignalSpy ended(&sim, &CutterSimulator::jobEnded);
    link.driver->sendCMD(link.record("TASK_STOP")->set_cmd_bytes());
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).toInt(), int(CutterSimulator::JobStopped));
    QTRY_COMPARE(link.value("TASK").toJsonObject().value("Status").toInt(), 3);
    QVERIFY(sim.jobPercent() < 100);
}

void tst_Simulator::qrcodeJobAndRequest()
{
    CutterSimulator sim;
    sim.setSpeedUp(50);
    Link link;
    CONNECT_OR_SKIP(link, sim, "tcp");

    link.read("QRCODE_FILE");
    QTRY_COMPARE(link.qrcodes, QStringList{"QR-SIM-0001"});
    QCOMPARE(link.value("QRCODE_FILE").toString(), QString("QR-SIM-0001"));

    link.record("TASK_MODE")->setValue(1);
    link.record("QRCODE_COPIES")->setValue(3);
    link.driver->startTask();
    // In this mode the plot follows startTask in a frame of its own instead of going through
    // setPlt, and the final report counts the 3 of QRCODE_COPIES.
    link.write("QR_PLT", QString("IN;PU0,0;PD400,0;"));
    QSignalSpy ended(&sim, &CutterSimulator::jobEnded);
    QTRY_COMPARE(ended.size(), 1);
    QTRY_VERIFY(!link.progress.isEmpty() && link.progress.last().startsWith("66,0,qrcode-1.plt,3,3,100.0,"));
}

void tst_Simulator::jogMovesTheHead()
{
    CutterSimulator sim;
    Link link;
    CONNECT_OR_SKIP(link, sim, "tcp");
    // Traced in mm: the first move is held at 0,0, then 10,0, then 20,10, then 10,10. Without the
    // stop at the origin the head would end at 0,0, so the result also proves the limit.
    link.driver->move(-1, -1);
    link.driver->move(1, 0);
    link.driver->move(1, 1);
    link.driver->move(-1, 0);
    // 100 is a step of 10 mm; bit 15 reverses it; the head stops at the origin.
    QTRY_COMPARE(sim.headPosition(), QPointF(10, 10));
}

void tst_Simulator::largeJobIsAccepted()
{
    CutterSimulator sim;
    Link link;
    CONNECT_OR_SKIP(link, sim, "tcp");
    // 64 MiB of short cuts, 4 units each way.
    const QByteArray unit("PD4,0;PD0,0;");
    // The unit is 12 bytes, repeated 5592405 times; with the 9 bytes in front the job is 5 bytes
    // over 64 MiB.
    const QByteArray job = "IN;PU0,0;" + unit.repeated(64 * 1024 * 1024 / unit.size());
    link.record("TASK_COPIES")->setValue(1);
    link.driver->setPlt(QString::fromLatin1(job));
    QSignalSpy started(&sim, &CutterSimulator::jobStarted);
    link.driver->startTask();
    // The transfer gets a minute instead of the default five seconds. Only the start is awaited:
    // at 40 units per mm the cuts add up to about 1.1 km, so the job is still cutting at the last
    // check.
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 60000);
    QCOMPARE(started.at(0).at(0).toString(), QString("job-1.plt"));
    QCOMPARE(sim.jobStatus(), CutterSimulator::JobCutting);
}

// Runs on a QCoreApplication: the sockets and timers get their event loop and no display is
// needed.
QTEST_GUILESS_MAIN(tst_Simulator)
#include "tst_simulator.moc"
