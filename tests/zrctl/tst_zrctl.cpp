// zrctl against the cutter simulator over loopback: jobs to the end, paused
// and resumed, and stopped midway; settings read back; bad input refused
// before anything is sent; usage errors; JSON output; link diagnosis.
#include <QtNetwork>
#include <QtTest>

#include <csignal>

#include "CutterSimulator.h"
#include "ZRDeviceVersion.h"

// One zrctl process, its output gathered while the test's event loop (and
// with it the simulator) keeps running.
class Zrctl
{
public:
    // The handlers capture this and run only while an event loop or a QProcess wait is active. The
    // environment has to be set before start(), since a running process no longer takes a new one.
    explicit Zrctl(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { out += m_process.readAllStandardOutput(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { err += m_process.readAllStandardError(); });
    }
    // A failing QVERIFY returns from the test function at once, which can leave zrctl in the
    // middle of a job. Killing it here keeps it from outliving its test, and the wait of up to 2 s
    // lets the system collect the ended process.
    ~Zrctl()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    // Expects the zrctl binary in the same folder as the test binary. QVERIFY2 returns from
    // start() alone: a failed start is recorded as a test failure, but the caller carries on with
    // its next line.
    void start(const QStringList &args)
    {
        m_process.start(QCoreApplication::applicationDirPath() + "/zrctl", args);
        QVERIFY2(m_process.waitForStarted(5000), qPrintable(m_process.errorString()));
    }
    // Exit code, or -1 when it did not end in time.
    int finish(int ms = 30000)
    {
        // qWaitFor keeps processing events, so the simulator in this same process can answer
        // zrctl. A blocking waitForFinished would starve the simulator, and zrctl would wait for
        // replies that nobody sends. On a timeout the process is left running, and the destructor
        // ends it.
        if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, ms))
            return -1;
        // Picks up output that came with the exit and was not yet delivered through the signals.
        // Nothing is added twice, because each read empties the channel.
        out += m_process.readAllStandardOutput();
        err += m_process.readAllStandardError();
        // A process ended by a crash or an unhandled signal has no meaningful exit code, so it
        // gives -1 as a timeout does.
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // For commands that need no action while they work. Tests that pause, stop or disturb a job
    // call start() and finish() themselves and act in between.
    int run(const QStringList &args, int ms = 30000)
    {
        start(args);
        return finish(ms);
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Sends the signal that Ctrl-C sends in a terminal; QProcess::terminate() would send SIGTERM
    // instead. Call it only while running() is true: processId() is 0 otherwise, and kill() with 0
    // signals the whole process group of the test.
    void interrupt() { ::kill(pid_t(m_process.processId()), SIGINT); }
    // Standard output comes first and standard error after it, so the order within this text says
    // nothing about which was printed first.
    QString text() const { return QString::fromLocal8Bit(out + err); }

    // Both grow while the process runs, so a test can search them before finish(). They are not
    // cleared between runs, which is why each zrctl call in the tests gets an object of its own.
    // Declared before m_process, they are destroyed after it, so its handlers have valid buffers
    // to the end.
    QByteArray out;
    QByteArray err;

private:
    QProcess m_process;
};

// The percents of the plain progress lines ("progress 42%  copies 1/2 ...").
static QList<int> progressPercents(const QByteArray &out)
{
    // Can be called on output that is still growing: a line cut off after "progress 4" lacks the
    // percent sign and is skipped until the rest arrives. "progress 7%" and "progress 42%" on two
    // lines give 7, 42, in the order printed.
    QList<int> percents;
    static const QRegularExpression line("^progress (\\d+)%", QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(QString::fromLocal8Bit(out)); it.hasNext();)
        percents << it.next().captured(1).toInt();
    return percents;
}

// Every line of standard output as a JSON object; fails on a line that is not one.
static QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        // The newline at the end of the output makes split() return an empty last piece, which is
        // not an error.
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // Valid JSON is not enough: an array on a line is refused too.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            qWarning() << "not a JSON object:" << line;
            // Drops the objects already gathered, so that the caller's check for an empty list
            // fails on one bad line.
            return {};
        }
        objects << document.object();
    }
    return objects;
}

static QString sample(const char *name)
{
    // ZR_SAMPLES_DIR has to be a string literal given by the build, because it is joined with "/"
    // at compile time.
    return QStringLiteral(ZR_SAMPLES_DIR "/") + name;
}

// QtTest runs the private slots as tests, with init() and cleanup() around each data row, so every
// row gets a fresh simulator. A slot ending in _data fills the rows of its namesake and runs
// before init(), when no simulator exists yet. Rows that need its address therefore hold a
// placeholder that the test itself replaces.
class tst_Zrctl : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void jobRunsToHundredPercent();
    void jobPausedLongerThanStallThenResumed();
    void jobStoppedMidway_data();
    void jobStoppedMidway();
    void jobControlWithoutJobFails_data();
    void jobControlWithoutJobFails();
    void jobLargerThanWorkAreaIsRefusedBeforeAnyByte();
    void setWritesDisplayUnitsAndReadsBack();
    void silentCutterIsAFailedLink_data();
    void silentCutterIsAFailedLink();
    void jogMovesTheHead();
    void infoNamesSimulatedCutter();
    void jsonOutputParses_data();
    void jsonOutputParses();
    void refusesBadInputAndSendsNothing_data();
    void refusesBadInputAndSendsNothing();
    void refusesBadJobFileAndSendsNothing_data();
    void refusesBadJobFileAndSendsNothing();
    void usageErrorNamesTheOneProblem_data();
    void usageErrorNamesTheOneProblem();
    void versionAndHelp();
    void driverDiagnosticsOnlyWhenAskedFor_data();
    void driverDiagnosticsOnlyWhenAskedFor();
    void unreachableCutter_data();
    void unreachableCutter();
    void doctor_data();
    void doctor();

private:
    // Valid only between init() and cleanup(); the port differs from simulator to simulator.
    QString tcp() const { return QStringLiteral("127.0.0.1:%1").arg(m_sim->tcpPort()); }
    // Frames of the job itself (copies and job file) that reached the cutter.
    int jobFrames() const
    {
        // A frame that held both marks would count once. A job sent in full gives 2 in the work
        // area test: one frame for the copies and one for the file.
        int n = 0;
        for (const QByteArray &frame : m_frames)
            if (frame.contains(";PLT;") || frame.contains(";NUM:"))
                ++n;
        return n;
    }
    // Created by init() and deleted by cleanup(), with no QObject parent to do it instead.
    CutterSimulator *m_sim = nullptr;
    QList<QByteArray> m_frames;
    // One folder shared by all tests of the run and removed with this object, so files written to
    // it need distinct names.
    QTemporaryDir m_dir;
};

void tst_Zrctl::init()
{
    QVERIFY(m_dir.isValid());
    m_sim = new CutterSimulator;
    // Port 0 lets the system pick a free one, so test programs running side by side do not
    // collide.
    QVERIFY(m_sim->listenTcp(QHostAddress::LocalHost, 0));
    m_frames.clear();
    // The list is cleared before the connection is made, so it holds frames of the current row
    // only. With m_sim as the context object, the connection ends when cleanup() deletes it.
    connect(m_sim, &CutterSimulator::frameReceived, m_sim, [this](const QByteArray &frame) { m_frames << frame; });
}

void tst_Zrctl::cleanup()
{
    // Also right when init() failed before creating the simulator, as deleting a null pointer does
    // nothing.
    delete m_sim;
    m_sim = nullptr;
}

void tst_Zrctl::jobRunsToHundredPercent()
{
    m_sim->setSpeedUp(40);
    // Has to exist before zrctl starts, because a spy records only the signals sent after its
    // creation.
    QSignalSpy ended(m_sim, &CutterSimulator::jobEnded);
    Zrctl zrctl;
    QCOMPARE(zrctl.run({"--tcp", tcp(), "job", sample("star.plt"), "--copies", "2"}), 0);

    const QList<int> percents = progressPercents(zrctl.out);
    // Three lines at least show that progress is reported along the way and not just at the end.
    QVERIFY2(percents.size() >= 3, zrctl.out.constData());
    QCOMPARE(percents.last(), 100);
    // Equal neighbours are allowed, a fall is not: 30, 50, 50, 100 passes and 30, 50, 10 fails.
    // With two copies this also means that the percentage covers the whole job and does not start
    // again with the second copy.
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));
    QVERIFY2(zrctl.out.contains("remaining"), zrctl.out.constData());
    QVERIFY2(zrctl.out.contains("finished star.plt: 2 of 2 copies, 100 percent"), zrctl.out.constData());
    QVERIFY(zrctl.text().contains("simulated cutter"));
    QCOMPARE(ended.count(), 1);
    // The state carried by the signal tells a normal end (JobIdle) from a stopped job
    // (JobStopped).
    QCOMPARE(ended.at(0).at(0).toInt(), int(CutterSimulator::JobIdle));
}

// A paused job waits for the operator: no stall is counted while the cutter
// says it is paused, and the job ends normally once resumed.
void tst_Zrctl::jobPausedLongerThanStallThenResumed()
{
    m_sim->setSpeedUp(10);
    Zrctl job;
    job.start({"--tcp", tcp(), "--stall", "1", "job", sample("label-sheet.plt")});
    // Reads the simulator's own percentage, so the pause below meets a job that the cutter has
    // really begun.
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->jobPercent() >= 3, 20000);

    Zrctl pause;
    // The pause comes from a second zrctl process. The one running the job has to learn of it from
    // the cutter, which the wait for "paused" in its output confirms before the silent period
    // begins.
    QCOMPARE(pause.run({"--tcp", tcp(), "pause"}), 0);
    QVERIFY2(pause.out.contains("pause: the cutter reports paused at"), pause.text().toUtf8());
    QCOMPARE(m_sim->jobStatus(), CutterSimulator::JobPaused);
    QTRY_VERIFY_WITH_TIMEOUT(job.out.contains("paused"), 5000);

    // Three times the stall limit without a single report.
    QTest::qWait(3000);
    QVERIFY2(job.running(), job.text().toUtf8());
    QCOMPARE(m_sim->jobStatus(), CutterSimulator::JobPaused);

    Zrctl resume;
    QCOMPARE(resume.run({"--tcp", tcp(), "resume"}), 0);
    QVERIFY2(resume.out.contains("resume: the cutter reports cutting at"), resume.text().toUtf8());
    QCOMPARE(job.finish(60000), 0);
    QVERIFY2(job.out.contains("finished label-sheet.plt: 1 of 1 copies, 100 percent"), job.text().toUtf8());
    // Copies stay at 0/1 because the pause falls within the only copy. The two times may have any
    // form without blanks, but the wording and the double spaces between the fields are fixed.
    static const QRegularExpression pausedLine("^progress \\d+%  copies 0/1  paused  elapsed \\S+  remaining \\S+$",
                                               QRegularExpression::MultilineOption);
    QVERIFY2(pausedLine.match(QString::fromLocal8Bit(job.out)).hasMatch(), job.out.constData());
}

void tst_Zrctl::jobStoppedMidway_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("stoppedOnCutter");
    QTest::addColumn<bool>("pty"); // over the pseudo-terminal (--usb) rather than TCP

    // 130 is the shell convention for a process ended by SIGINT, 128 + 2. The stop on the cutter
    // is expected only in this row and the next, where the link still works; with a lost or silent
    // link there is no such state to wait for.
    QTest::newRow("Ctrl-C") << "interrupt" << 130 << "interrupted" << true << false;
    QTest::newRow("stopped from another host") << "stop" << 4 << "the cutter stopped the job" << true << false;
    // A lost or frozen cutter ends alike over either channel.
    QTest::newRow("link dropped, TCP") << "drop" << 3 << "link was lost" << false << false;
    QTest::newRow("link dropped, pty") << "drop" << 3 << "link was lost" << false << true;
    QTest::newRow("cutter went silent, TCP") << "silent" << 3 << "does not answer at all" << false << false;
    QTest::newRow("cutter went silent, pty") << "silent" << 3 << "does not answer at all" << false << true;
}

void tst_Zrctl::jobStoppedMidway()
{
    QFETCH(QString, how);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    QFETCH(bool, stoppedOnCutter);
    QFETCH(bool, pty);

    // Watches from before the job so that the stop cannot slip past it.
    QSignalSpy ended(m_sim, &CutterSimulator::jobEnded);
    QStringList link{"--tcp", tcp()};
    if (pty) {
        // The pseudo-terminal has to be opened before its path is asked for. The simulator still
        // listens on TCP as well.
        QVERIFY(m_sim->openPty());
        link = QStringList{"--usb", m_sim->ptyPath()};
    }
    Zrctl zrctl;
    zrctl.start(link + QStringList{"--stall", "1", "--timeout", "1", "job", sample("label-sheet.plt"), "--copies", "3"});
    // Waits for at least 1 percent in zrctl's own output, so the job is surely under way when it
    // is disturbed. The check for an empty list has to come first, since last() must not be called
    // on one.
    QTRY_VERIFY_WITH_TIMEOUT(!progressPercents(zrctl.out).isEmpty() && progressPercents(zrctl.out).last() >= 1, 20000);

    if (how == "interrupt") {
        zrctl.interrupt();
    } else if (how == "stop") {
        Zrctl other;
        QCOMPARE(other.run({"--tcp", tcp(), "stop"}), 0);
        QVERIFY2(other.out.contains("stop: the cutter reports stopped"), other.text().toUtf8());
    } else if (how == "drop") {
        // Takes the link itself away, while setSilent() below leaves it in place and only
        // withholds the answers. The two cases have to give different reasons under the same exit
        // code 3.
        m_sim->stop();
    } else {
        m_sim->setSilent(true);
    }
    QCOMPARE(zrctl.finish(), exitCode);

    const QString text = zrctl.text();
    static const QRegularExpression stoppedAt("stopped at (\\d+) percent");
    const QRegularExpressionMatch match = stoppedAt.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    // A stop "midway" at 100 percent would mean that the job ended before the disturbance, and the
    // row would prove nothing.
    QVERIFY(match.captured(1).toInt() < 100);
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY(!text.contains("finished"));
    if (stoppedOnCutter) {
        // zrctl can exit before the simulator has processed the last bytes sent to it, so the
        // state is polled rather than read once.
        QTRY_COMPARE(m_sim->jobStatus(), CutterSimulator::JobStopped);
        QVERIFY(!ended.isEmpty());
    }
}

void tst_Zrctl::jobControlWithoutJobFails_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("pause") << "pause";
    QTest::newRow("resume") << "resume";
    QTest::newRow("stop") << "stop";
}

// No job on the cutter: the command fails and says so, it does not claim "sent".
void tst_Zrctl::jobControlWithoutJobFails()
{
    QFETCH(QString, command);
    Zrctl zrctl;
    // Exit code 1 is for a cutter that answers but has no job to control. It stays distinct from 2
    // for bad input and 3 for a failed link.
    QCOMPARE(zrctl.run({"--tcp", tcp(), "--timeout", "1", command}), 1);
    QVERIFY2(zrctl.out.contains((command + ": the cutter reports no job").toUtf8()), zrctl.text().toUtf8());
    QVERIFY(!zrctl.text().contains("sent"));
}

void tst_Zrctl::jobLargerThanWorkAreaIsRefusedBeforeAnyByte()
{
    // star.plt reaches 88 mm across; a work area of 50 mm x 1500 mm cannot take it.
    m_sim->setCmdRegister(28, 100);
    m_sim->setSpeedUp(40);
    Zrctl refused;
    QCOMPARE(refused.run({"--tcp", tcp(), "job", sample("star.plt")}), 2);
    QVERIFY2(refused.err.contains("work area"), refused.err.constData());
    QVERIFY2(refused.err.contains("--ignore-work-area"), refused.err.constData());
    QVERIFY(!refused.out.contains("progress"));
    // Lets bytes still on their way reach the simulator; without the wait, a count of 0 could
    // merely be early.
    QTest::qWait(100);
    QCOMPARE(jobFrames(), 0);
    QCOMPARE(m_sim->jobStatus(), CutterSimulator::JobIdle);

    // On purpose, it is cut.
    Zrctl anyway;
    // The register still holds the small work area, so the option alone makes the difference
    // between the refusal and this run.
    QCOMPARE(anyway.run({"--tcp", tcp(), "job", sample("star.plt"), "--ignore-work-area"}), 0);
    QVERIFY2(anyway.out.contains("finished star.plt"), anyway.text().toUtf8());
    // The refused run left the count at 0, so both frames, the copies and the file, come from this
    // one.
    QCOMPARE(jobFrames(), 2);
}

void tst_Zrctl::setWritesDisplayUnitsAndReadsBack()
{
    Zrctl zrctl;
    // Keys in any case; 151 is not a step of the ×1.5 editor.
    QCOMPARE(zrctl.run({"--tcp", tcp(), "set", "sp1_speed=151", "Camera_Offset_X=-2.5", "WORK_MODE=2"}), 0);
    // Speed shows ×1.5, the camera offset ×0.005 in two's complement halves.
    QCOMPARE(m_sim->cmdRegister(1), quint16(100));
    // -2.5 / 0.005 = -500, which is 0xFFFFFE0C in 32 bits. Register 11 takes the low half, 0xFE0C,
    // and register 12 the high half, 0xFFFF.
    QCOMPARE(m_sim->cmdRegister(11), quint16(0xFE0C));
    QCOMPARE(m_sim->cmdRegister(12), quint16(0xFFFF));
    QCOMPARE(m_sim->cmdRegister(27), quint16(2));
    QVERIFY2(zrctl.out.contains("SP1_SPEED: 151 \u2192 150 mm/s, the nearest step"), zrctl.out.constData());
    QVERIFY2(zrctl.out.contains("SP1_SPEED = 150 (mm/s)  (device 100)"), zrctl.out.constData());
    QVERIFY2(zrctl.out.contains("CAMERA_OFFSET_X = -2.500  (device -500)"), zrctl.out.constData());

    Zrctl get;
    // A new process has no memory of the values just set, so -2.500 has to come over the link. The
    // lower-case group name is accepted here, whereas set refuses a group.
    QCOMPARE(get.run({"--tcp", tcp(), "get", "camera_offset"}), 0);
    QVERIFY2(get.out.contains("-2.500"), get.out.constData());
}

void tst_Zrctl::silentCutterIsAFailedLink_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("get") << QStringList{"get", "SP1_SPEED"};
    QTest::newRow("set") << QStringList{"set", "SP1_SPEED=150"};
    QTest::newRow("list") << QStringList{"list"};
    QTest::newRow("info") << QStringList{"info"};
    QTest::newRow("jog") << QStringList{"jog", "x", "+"};
}

// An unanswered read or write is a failed link, and no value is passed off
// as the cutter's.
void tst_Zrctl::silentCutterIsAFailedLink()
{
    QFETCH(QStringList, args);
    // Silent from the start, yet still listening: the connection succeeds and only the answers are
    // missing, unlike in the tests of an unreachable cutter.
    m_sim->setSilent(true);
    Zrctl zrctl;
    QCOMPARE(zrctl.run(QStringList{"--tcp", tcp(), "--timeout", "1"} + args), 3);
    QVERIFY2(zrctl.err.contains("did not answer"), zrctl.err.constData());
    // "mm/s)" is the unit printed next to a speed, as in "SP1_SPEED = 150 (mm/s)". Finding it
    // would mean that a value was shown although none was read.
    QVERIFY2(!zrctl.out.contains("mm/s)"), zrctl.out.constData());
    if (args.first() == "get")
        QVERIFY2(zrctl.out.contains("SP1_SPEED") && zrctl.out.contains("(no answer from the cutter)"), zrctl.out.constData());
}

void tst_Zrctl::jogMovesTheHead()
{
    Zrctl zrctl;
    QCOMPARE(zrctl.run({"--tcp", tcp(), "jog", "x", "+"}), 0);
    QVERIFY2(zrctl.out.contains("jog x + sent"), zrctl.out.constData());
    // No extra wait is needed, as the simulator handled the jog while run() was processing events.
    // The y check below makes sure that the other axis stayed put.
    QVERIFY(m_sim->headPosition().x() > 0);
    QCOMPARE(m_sim->headPosition().y(), 0.0);
}

void tst_Zrctl::infoNamesSimulatedCutter()
{
    Zrctl zrctl;
    QCOMPARE(zrctl.run({"--tcp", tcp(), "info"}), 0);
    QVERIFY(zrctl.out.contains(CutterSimulator::modelName().toUtf8()));
    QVERIFY(zrctl.out.contains(m_sim->uniqueId().toUtf8()));
    // The notice is looked for in standard error, apart from the data in standard output.
    QVERIFY(zrctl.err.contains("talking to a simulated cutter"));
}

void tst_Zrctl::jsonOutputParses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("firstKey");   // a key the first object has
    QTest::addColumn<QString>("lastKey");    // and the last one
    QTest::addColumn<QString>("lastValue");  // the last object's value under it ("" for any)

    QTest::newRow("info") << QStringList{"info"} << "DEVICE_MODEL" << "DEVICE_UNIQUE_ID" << "";
    QTest::newRow("list") << QStringList{"list"} << "section" << "section" << "System information";
    // A single record carries "value", a group carries "parts"; asking for one of each covers both
    // shapes in one run.
    QTest::newRow("get") << QStringList{"get", "SP1_SPEED", "CAMERA_OFFSET"} << "value" << "parts" << "";
    // A record the cutter cannot be asked for says that its value is the driver's own.
    QTest::newRow("get unreadable") << QStringList{"get", "WORK_MODE"} << "read" << "value" << "";
    QTest::newRow("set") << QStringList{"set", "SP1_SPEED=151"} << "rounded" << "value" << "150";
    QTest::newRow("job") << QStringList{"job", sample("star.plt")} << "event" << "state" << "finished";
}

void tst_Zrctl::jsonOutputParses()
{
    QFETCH(QStringList, args);
    QFETCH(QString, firstKey);
    QFETCH(QString, lastKey);
    QFETCH(QString, lastValue);

    m_sim->setSpeedUp(40);
    Zrctl zrctl;
    QCOMPARE(zrctl.run(QStringList{"--tcp", tcp(), "--json"} + args), 0);
    const QList<QJsonObject> objects = jsonLines(zrctl.out);
    QVERIFY2(!objects.isEmpty(), zrctl.out.constData());
    QVERIFY2(objects.first().contains(firstKey), zrctl.out.constData());
    QVERIFY2(objects.last().contains(lastKey), zrctl.out.constData());
    if (!lastValue.isEmpty())
        QCOMPARE(objects.last().value(lastKey).toString(), lastValue);
    if (args.first() == "job") {
        // Leaves out the last object only: all those before it must be progress events, and the
        // end event comes once, at the very end.
        for (const QJsonObject &object : objects.mid(0, objects.size() - 1))
            QCOMPARE(object.value("event").toString(), QString("progress"));
        QCOMPARE(objects.last().value("event").toString(), QString("end"));
        QCOMPARE(objects.last().value("percent").toInt(), 100);
    }
    if (args.first() == "set") {
        QCOMPARE(objects.size(), 1);
        QCOMPARE(objects.first().value("rounded").toBool(), true);
        // The register value behind the rounded speed: 150 / 1.5 = 100.
        QCOMPARE(objects.first().value("device").toInt(), 100);
    }
}

void tst_Zrctl::refusesBadInputAndSendsNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("get unknown key") << QStringList{"get", "NO_SUCH_KEY"} << "unknown key NO_SUCH_KEY";
    // The first assignment is valid. The row shows that all of them are checked before any is
    // written, so one bad key leaves the cutter unchanged.
    QTest::newRow("set unknown key") << QStringList{"set", "SP1_SPEED=150", "NOPE=1"} << "unknown key NOPE";
    QTest::newRow("above the editor's max") << QStringList{"set", "SP1_SPEED=1051"} << "SP1_SPEED=1051";
    QTest::newRow("below the editor's min") << QStringList{"set", "CAMERA_OFFSET_X=-1000.5"} << "CAMERA_OFFSET_X";
    QTest::newRow("not a number") << QStringList{"set", "SP2_PRESSURE=hard"} << "SP2_PRESSURE=hard";
    QTest::newRow("no such option") << QStringList{"set", "WORK_MODE=fastest"} << "WORK_MODE";
    // The message has to name a member of the group, which tells the user what can be set instead.
    QTest::newRow("a group") << QStringList{"set", "CAMERA_OFFSET=1"} << "CAMERA_OFFSET_X";
    QTest::newRow("read-only") << QStringList{"set", "DEVICE_UNIQUE_ID=x"} << "DEVICE_UNIQUE_ID";
    QTest::newRow("heartbeat of 0 s") << QStringList{"set", "HEARTBEAT=0"} << "at least 1";
    // Parses as a number, so it has to be caught by the range and not by the syntax.
    QTest::newRow("far beyond the register") << QStringList{"set", "SCALE_X=1e30"} << "SCALE_X=1e30";
    QTest::newRow("negative for an unsigned register") << QStringList{"set", "PLATFORM_OFFSET=-5"} << "PLATFORM_OFFSET";
    QTest::newRow("not KEY=VALUE") << QStringList{"set", "SP1_SPEED"} << "is not KEY=VALUE";
    QTest::newRow("missing job file") << QStringList{"job", "/nonexistent/job.plt"} << "/nonexistent/job.plt";
    QTest::newRow("job file is a folder") << QStringList{"job", ZR_SAMPLES_DIR} << "not a regular file";
    QTest::newRow("bad copies") << QStringList{"job", sample("star.plt"), "--copies", "0"} << "--copies takes";
    QTest::newRow("bad jog") << QStringList{"jog", "z", "+"} << "jog takes an axis";
}

void tst_Zrctl::refusesBadInputAndSendsNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    Zrctl zrctl;
    QCOMPARE(zrctl.run(QStringList{"--tcp", tcp()} + args), 2);
    QVERIFY2(zrctl.err.contains(message.toUtf8()), zrctl.err.constData());
    // Gives a connection or frame sent just before the exit time to show up in the simulator.
    QTest::qWait(50);
    QVERIFY(m_frames.isEmpty());
    // Stricter than the absence of frames: zrctl must not even have opened a connection.
    QCOMPARE(m_sim->linkCount(), 0);
}

void tst_Zrctl::refusesBadJobFileAndSendsNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    QTest::newRow("LB label ended by ETX") << QByteArray("IN;PU0,0;PD400,400;LBLabel one\x03;PU0,0;") << "DT";
    // A hex escape takes in every hex digit that follows it. It ends after 02 here only because P
    // is not one; a text starting with A to F would have to be a separate literal.
    QTest::newRow("STX inside") << QByteArray("IN;PU0,0;\x02PD400,400;") << "STX";
    QByteArray binary(4096, '\0');
    // A fixed pattern instead of random data, so a failure can be repeated. 131 is odd, so each
    // run of 256 bytes holds every byte value once, control characters included: 7, 138, 13 and so
    // on.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131 + 7) % 256);
    QTest::newRow("binary file") << binary << "not an HPGL file";
    QTest::newRow("empty file") << QByteArray() << "empty";
}

void tst_Zrctl::refusesBadJobFileAndSendsNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    // The row's name makes the file name, with blanks turned into hyphens: "binary file" becomes
    // binary-file.plt. The rows share one folder, so their names have to stay distinct.
    QFile file(m_dir.filePath(QStringLiteral("%1.plt").arg(QTest::currentDataTag()).replace(' ', '-')));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Writes out the buffered content before zrctl opens the file.
    file.close();
    Zrctl zrctl;
    QCOMPARE(zrctl.run({"--tcp", tcp(), "job", file.fileName()}), 2);
    QVERIFY2(zrctl.err.contains(message.toUtf8()), zrctl.err.constData());
    QTest::qWait(50);
    QVERIFY(m_frames.isEmpty());
    QCOMPARE(m_sim->linkCount(), 0);
}

void tst_Zrctl::usageErrorNamesTheOneProblem_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("synopsis"); // the command's own usage line follows

    QTest::newRow("empty port") << QStringList{"--tcp", "127.0.0.1:", "info"} << "the port '' is not a number" << false;
    QTest::newRow("port out of range") << QStringList{"--tcp", "127.0.0.1:70000", "info"} << "the port '70000'" << false;
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "info"} << "unknown option --frobnicate" << false;
    // "@tcp" stands for the simulator's address, which is not known while the rows are built. The
    // test puts it in.
    QTest::newRow("unknown command") << QStringList{"@tcp", "cut"} << "unknown command 'cut'" << false;
    QTest::newRow("no command") << QStringList{"@tcp"} << "no command given" << false;
    QTest::newRow("no cutter") << QStringList{"info"} << "info needs a cutter" << true;
    QTest::newRow("two cutters") << QStringList{"@tcp", "--usb", "/dev/null", "info"} << "either --tcp or --usb" << false;
    QTest::newRow("get without a key") << QStringList{"@tcp", "get"} << "get needs KEY..." << true;
    QTest::newRow("info with an argument") << QStringList{"@tcp", "info", "more"} << "info takes no arguments" << true;
    QTest::newRow("job without a file") << QStringList{"@tcp", "job"} << "job takes FILE" << true;
    QTest::newRow("--copies for get") << QStringList{"@tcp", "--copies", "2", "get", "SP1_SPEED"} << "belong to job" << true;
    QTest::newRow("--timeout not a number") << QStringList{"@tcp", "--timeout", "soon", "info"} << "--timeout takes" << false;
    QTest::newRow("--stall of 0") << QStringList{"@tcp", "--stall", "0", "info"} << "--stall takes" << false;
}

// A usage error prints the one thing that is wrong and where the help is,
// never the whole help, and sends nothing.
void tst_Zrctl::usageErrorNamesTheOneProblem()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QFETCH(bool, synopsis);

    // The form with "=" keeps option and address in one argument, because a replacement cannot add
    // an element to the list. The anchors limit it to arguments that are exactly "@tcp".
    args.replaceInStrings(QRegularExpression("^@tcp$"), "--tcp=" + tcp());
    Zrctl zrctl;
    QCOMPARE(zrctl.run(args), 2);
    QVERIFY(zrctl.out.isEmpty());
    const QList<QByteArray> lines = zrctl.err.trimmed().split('\n');
    // The problem and the pointer to the help make two lines, the command's usage line between
    // them a third. trimmed() removes the final newline, which would otherwise count as one more.
    QCOMPARE(lines.size(), synopsis ? 3 : 2);
    QVERIFY2(lines.first().startsWith("zrctl: ") && lines.first().contains(message.toUtf8()), zrctl.err.constData());
    if (synopsis)
        QVERIFY2(lines.at(1).startsWith("usage: zrctl "), zrctl.err.constData());
    QVERIFY2(lines.last().contains("zrctl --help"), zrctl.err.constData());
    QTest::qWait(50);
    QCOMPARE(m_sim->linkCount(), 0);
}

void tst_Zrctl::versionAndHelp()
{
    Zrctl version;
    QCOMPARE(version.run({"--version"}), 0);
    QCOMPARE(version.out.trimmed(), QByteArray("zrctl " ZRDEVICE_VERSION));

    Zrctl help;
    QCOMPARE(help.run({"--help"}), 0);
    // Each part doubles as the failure message, so a failure names the missing entry.
    for (const char *part : {"info", "list", "get KEY...", "set KEY=VALUE...", "job FILE", "pause", "resume", "stop",
                             "jog (x|y) (+|-)", "doctor", "devices", "--tcp", "--usb", "--json", "--stall",
                             "--ignore-work-area", "--cloud-api", "--version"})
        QVERIFY2(help.out.contains(part), part);
    // The trailing blank matters: it rules out an option of exactly this name followed by its
    // value, while a longer name that begins the same way would pass.
    QVERIFY(!help.out.contains("--cloud-token "));
}

void tst_Zrctl::driverDiagnosticsOnlyWhenAskedFor_data()
{
    QTest::addColumn<QString>("debug");   // ZRCTL_DEBUG
    QTest::addColumn<bool>("verbose");    // --verbose
    QTest::addColumn<bool>("shown");

    QTest::newRow("default") << "" << false << false;
    QTest::newRow("ZRCTL_DEBUG=1") << "1" << false << true;
    QTest::newRow("--verbose") << "" << true << true;
}

void tst_Zrctl::driverDiagnosticsOnlyWhenAskedFor()
{
    QFETCH(QString, debug);
    QFETCH(bool, verbose);
    QFETCH(bool, shown);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables may be set in the shell that runs the tests and would then decide the result.
    // They are removed before the row's own setting goes in.
    env.remove("ZRCTL_DEBUG");
    env.remove("QT_LOGGING_RULES");
    if (!debug.isEmpty())
        env.insert("ZRCTL_DEBUG", debug);
    Zrctl zrctl(env);
    QStringList args{"--tcp", tcp(), "get", "SP1_SPEED"};
    if (verbose)
        args.prepend("--verbose");
    QCOMPARE(zrctl.run(args), 0);
    // The driver's own debug line, through its category zr.device.
    QCOMPARE(zrctl.err.contains("ZRCommonInterface::connect_tcp"), shown);
    // Diagnostics go to standard error, so the answer has to be in standard output whether they
    // are shown or not.
    QVERIFY(zrctl.out.contains("SP1_SPEED"));
}

void tst_Zrctl::unreachableCutter_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");

    QTest::newRow("refused port") << "closed" << "the connection was refused";
    // The .invalid domain is reserved and never resolves, so the row does not depend on the
    // network it runs in.
    QTest::newRow("unknown host") << "no-such-host.invalid:9100" << "no such host";
}

// A refused port and an unknown host are told apart, and from a dropped link.
void tst_Zrctl::unreachableCutter()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);

    // The probe gets a free port from the system and gives it up at the end of this block, which
    // leaves a port number that nothing listens on.
    if (target == "closed") {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        target = QString("127.0.0.1:%1").arg(probe.serverPort());
    }
    Zrctl zrctl;
    // An unreachable cutter shares exit code 3 with a dropped link, so the message has to tell
    // them apart.
    QCOMPARE(zrctl.run({"--tcp", target, "--timeout", "2", "info"}), 3);
    QVERIFY2(zrctl.err.contains("cannot reach the cutter at"), zrctl.err.constData());
    QVERIFY2(zrctl.err.contains(reason.toUtf8()), zrctl.err.constData());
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
    QTest::newRow("USB id that is not plugged in") << "--usb" << "usb:1209:fffe" << 1 << "no plugged-in device matches";
}

void tst_Zrctl::doctor()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(int, exitCode);
    QFETCH(QString, verdict);

    // Turns the placeholders of the rows into real targets; other values, such as device paths and
    // host names, pass through unchanged.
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
    // Here the link options follow the command, while the other tests put them before it. A found
    // problem gives 1, not the 3 of a failed link.
    QCOMPARE(zrctl.run({"doctor", link, target, "--timeout", "2"}), exitCode);
    // The verdict has to be the last line of the output; the lines before it are not checked.
    const QList<QByteArray> lines = zrctl.out.trimmed().split('\n');
    QVERIFY2(lines.last().startsWith("doctor: "), zrctl.out.constData());
    QVERIFY2(lines.last().contains(verdict.toUtf8()), zrctl.out.constData());
    // Each failing diagnosis has to come with a remedy on the same line.
    if (exitCode != 0)
        QVERIFY2(lines.last().contains("; fix: "), zrctl.out.constData());
}

// Creates the application object that the event loop and applicationDirPath() depend on, then runs
// the tests. The moc file is included below because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_MAIN(tst_Zrctl)
#include "tst_zrctl.moc"
