// zrctl against the cutter simulator over loopback: jobs to the end and
// stopped midway, settings read back, bad input refused, link diagnosis.
#include <QtNetwork>
#include <QtTest>

#include <csignal>

#include "CutterSimulator.h"

// One zrctl process, its output gathered while the test's event loop (and
// with it the simulator) keeps running.
class Zrctl
{
public:
    Zrctl()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { out += m_process.readAllStandardOutput(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { err += m_process.readAllStandardError(); });
    }
    ~Zrctl()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    void start(const QStringList &args)
    {
        m_process.start(QCoreApplication::applicationDirPath() + "/zrctl", args);
        QVERIFY2(m_process.waitForStarted(5000), qPrintable(m_process.errorString()));
    }
    // Exit code, or -1 when it did not end in time.
    int finish(int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(10);
        if (m_process.state() != QProcess::NotRunning)
            return -1;
        out += m_process.readAllStandardOutput();
        err += m_process.readAllStandardError();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    int run(const QStringList &args, int ms = 30000)
    {
        start(args);
        return finish(ms);
    }
    void interrupt() { ::kill(pid_t(m_process.processId()), SIGINT); }
    QString text() const { return QString::fromLocal8Bit(out + err); }

    QByteArray out;
    QByteArray err;

private:
    QProcess m_process;
};

// The percents of the plain progress lines ("progress 42%  copies 1/2 ...").
static QList<int> progressPercents(const QByteArray &out)
{
    QList<int> percents;
    static const QRegularExpression line("^progress (\\d+)%", QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(QString::fromLocal8Bit(out)); it.hasNext();)
        percents << it.next().captured(1).toInt();
    return percents;
}

static QString sample(const char *name)
{
    return QStringLiteral(ZR_SAMPLES_DIR "/") + name;
}

class tst_Zrctl : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void jobRunsToHundredPercent();
    void jobStoppedMidway_data();
    void jobStoppedMidway();
    void setWritesDisplayUnitsAndReadsBack();
    void infoNamesSimulatedCutter();
    void refusesBadInputAndSendsNothing_data();
    void refusesBadInputAndSendsNothing();
    void unreachableCutter();
    void doctor_data();
    void doctor();

private:
    QString tcp() const { return QStringLiteral("127.0.0.1:%1").arg(m_sim->tcpPort()); }
    CutterSimulator *m_sim = nullptr;
    int m_frames = 0;
};

void tst_Zrctl::init()
{
    m_sim = new CutterSimulator;
    QVERIFY(m_sim->listenTcp(QHostAddress::LocalHost, 0));
    m_frames = 0;
    connect(m_sim, &CutterSimulator::frameReceived, m_sim, [this] { ++m_frames; });
}

void tst_Zrctl::cleanup()
{
    delete m_sim;
    m_sim = nullptr;
}

void tst_Zrctl::jobRunsToHundredPercent()
{
    m_sim->setSpeedUp(40);
    QSignalSpy ended(m_sim, &CutterSimulator::jobEnded);
    Zrctl zrctl;
    QCOMPARE(zrctl.run({"--tcp", tcp(), "job", sample("star.plt"), "--copies", "2"}), 0);

    const QList<int> percents = progressPercents(zrctl.out);
    QVERIFY2(percents.size() >= 3, zrctl.out.constData());
    QCOMPARE(percents.last(), 100);
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));
    QVERIFY2(zrctl.out.contains("finished star.plt: 2 of 2 copies, 100 percent"), zrctl.out.constData());
    QVERIFY(zrctl.text().contains("simulated cutter"));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).toInt(), int(CutterSimulator::JobIdle));
}

void tst_Zrctl::jobStoppedMidway_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("stoppedOnCutter");

    QTest::newRow("Ctrl-C") << "interrupt" << 130 << "interrupted" << true;
    QTest::newRow("stopped from another host") << "stop" << 4 << "the cutter stopped the job" << true;
    QTest::newRow("link dropped") << "drop" << 3 << "link was lost" << false;
    QTest::newRow("cutter went silent") << "silent" << 4 << "reported nothing" << false;
}

void tst_Zrctl::jobStoppedMidway()
{
    QFETCH(QString, how);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    QFETCH(bool, stoppedOnCutter);

    QSignalSpy ended(m_sim, &CutterSimulator::jobEnded);
    Zrctl zrctl;
    zrctl.start({"--tcp", tcp(), "--stall", "1", "job", sample("label-sheet.plt"), "--copies", "3"});
    QTRY_VERIFY_WITH_TIMEOUT(!progressPercents(zrctl.out).isEmpty() && progressPercents(zrctl.out).last() >= 1, 20000);

    if (how == "interrupt") {
        zrctl.interrupt();
    } else if (how == "stop") {
        Zrctl other;
        QCOMPARE(other.run({"--tcp", tcp(), "stop"}), 0);
    } else if (how == "drop") {
        m_sim->stop();
    } else {
        m_sim->setSilent(true);
    }
    QCOMPARE(zrctl.finish(), exitCode);

    const QString text = zrctl.text();
    static const QRegularExpression stoppedAt("stopped at (\\d+) percent");
    const QRegularExpressionMatch match = stoppedAt.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    QVERIFY(match.captured(1).toInt() < 100);
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY(!text.contains("finished"));
    if (stoppedOnCutter) {
        QTRY_COMPARE(m_sim->jobStatus(), CutterSimulator::JobStopped);
        QVERIFY(!ended.isEmpty());
    }
}

void tst_Zrctl::setWritesDisplayUnitsAndReadsBack()
{
    Zrctl zrctl;
    QCOMPARE(zrctl.run({"--tcp", tcp(), "set", "SP1_SPEED=150", "CAMERA_OFFSET_X=-2.5", "WORK_MODE=2"}), 0);
    // Speed shows ×1.5, the camera offset ×0.005 in two's complement halves.
    QCOMPARE(m_sim->cmdRegister(1), quint16(100));
    QCOMPARE(m_sim->cmdRegister(11), quint16(0xFE0C));
    QCOMPARE(m_sim->cmdRegister(12), quint16(0xFFFF));
    QCOMPARE(m_sim->cmdRegister(27), quint16(2));
    QVERIFY2(zrctl.out.contains("SP1_SPEED = 150 (mm/s)  (device 100)"), zrctl.out.constData());
    QVERIFY2(zrctl.out.contains("CAMERA_OFFSET_X = -2.500  (device -500)"), zrctl.out.constData());

    Zrctl get;
    QCOMPARE(get.run({"--tcp", tcp(), "get", "CAMERA_OFFSET"}), 0);
    QVERIFY2(get.out.contains("-2.500"), get.out.constData());
}

void tst_Zrctl::infoNamesSimulatedCutter()
{
    Zrctl zrctl;
    QCOMPARE(zrctl.run({"--tcp", tcp(), "info"}), 0);
    QVERIFY(zrctl.out.contains(CutterSimulator::modelName().toUtf8()));
    QVERIFY(zrctl.out.contains(m_sim->uniqueId().toUtf8()));
    QVERIFY(zrctl.err.contains("talking to a simulated cutter"));
}

void tst_Zrctl::refusesBadInputAndSendsNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("get unknown key") << QStringList{"get", "NO_SUCH_KEY"} << "unknown key NO_SUCH_KEY";
    QTest::newRow("set unknown key") << QStringList{"set", "SP1_SPEED=150", "NOPE=1"} << "unknown key NOPE";
    QTest::newRow("above the editor's max") << QStringList{"set", "SP1_SPEED=1051"} << "out of range: give 10 to 1050";
    QTest::newRow("below the editor's min") << QStringList{"set", "CAMERA_OFFSET_X=-1000.5"} << "out of range";
    QTest::newRow("not a number") << QStringList{"set", "SP2_PRESSURE=hard"} << "give a whole number";
    QTest::newRow("no such option") << QStringList{"set", "WORK_MODE=fastest"} << "choose one of";
    QTest::newRow("a group") << QStringList{"set", "CAMERA_OFFSET=1"} << "is a group";
    QTest::newRow("read-only") << QStringList{"set", "DEVICE_UNIQUE_ID=x"} << "read-only";
    QTest::newRow("missing job file") << QStringList{"job", "/nonexistent/job.plt"} << "does not exist";
    QTest::newRow("job file is a folder") << QStringList{"job", ZR_SAMPLES_DIR} << "is not a file";
    QTest::newRow("bad copies") << QStringList{"job", sample("star.plt"), "--copies", "0"} << "--copies takes";
    QTest::newRow("bad jog") << QStringList{"jog", "z", "+"} << "jog (x|y) (+|-)";
    QTest::newRow("unknown command") << QStringList{"cut"} << "unknown command 'cut'";
}

void tst_Zrctl::refusesBadInputAndSendsNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    Zrctl zrctl;
    QCOMPARE(zrctl.run(QStringList{"--tcp", tcp()} + args), 2);
    QVERIFY2(zrctl.err.contains(message.toUtf8()), zrctl.err.constData());
    QTest::qWait(50);
    QCOMPARE(m_frames, 0);
    QCOMPARE(m_sim->linkCount(), 0);
}

void tst_Zrctl::unreachableCutter()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    Zrctl zrctl;
    QCOMPARE(zrctl.run({"--tcp", QString("127.0.0.1:%1").arg(closedPort), "--timeout", "2", "info"}), 3);
    QVERIFY2(zrctl.err.contains("cannot reach the cutter at 127.0.0.1"), zrctl.err.constData());
    QVERIFY(zrctl.err.contains("zrctl doctor"));
}

void tst_Zrctl::doctor_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("verdict");

    QTest::newRow("simulator over TCP") << "--tcp" << "sim" << 0 << "works";
    QTest::newRow("simulator over a pseudo-terminal") << "--usb" << "pty" << 0 << "works";
    QTest::newRow("refused port") << "--tcp" << "closed" << 1 << "refuses the connection";
    QTest::newRow("name that does not resolve") << "--tcp" << "no-such-host.invalid:9100" << 1 << "does not resolve";
    QTest::newRow("missing node") << "--usb" << "/dev/zr-no-such-node" << 1 << "does not exist";
    QTest::newRow("regular file") << "--usb" << sample("star.plt") << 1 << "is a regular file, not a device";
    QTest::newRow("char device that is not a cutter") << "--usb" << "/dev/null" << 1 << "";
}

void tst_Zrctl::doctor()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(int, exitCode);
    QFETCH(QString, verdict);

    if (target == "sim") {
        target = tcp();
    } else if (target == "pty") {
        QVERIFY(m_sim->openPty());
        target = m_sim->ptyPath();
    } else if (target == "closed") {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        target = QString("127.0.0.1:%1").arg(probe.serverPort());
    }
    Zrctl zrctl;
    QCOMPARE(zrctl.run({"doctor", link, target, "--timeout", "2"}), exitCode);
    const QList<QByteArray> lines = zrctl.out.trimmed().split('\n');
    QVERIFY2(lines.last().startsWith("doctor: "), zrctl.out.constData());
    QVERIFY2(lines.last().contains(verdict.toUtf8()), zrctl.out.constData());
    if (exitCode != 0)
        QVERIFY2(lines.last().contains("; fix: "), zrctl.out.constData());
}

QTEST_MAIN(tst_Zrctl)
#include "tst_zrctl.moc"
