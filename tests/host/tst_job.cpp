// Jobs against the simulated cutter: a pause longer than the stall limit,
// the work-area check, refused files, pause/resume/stop answers, and a link
// lost mid-job over TCP and over the pseudo-terminal.
#include "HostFixture.h"

#include "ZRJob.h"
#include "ZRJobFile.h"

using namespace hosttest;

namespace {
// 100 mm of cut: one second a copy at 100 mm/s.
const QByteArray HundredMm("IN;PU0,0;PD4000,0;PU0,0;");

// Unpacks the first argument of each recorded stateChanged, in order of emission, so a test can
// look for a state that was passed through and left again.
QList<ZRJob::State> statesOf(const QSignalSpy &spy)
{
    QList<ZRJob::State> states;
    for (const QList<QVariant> &args : spy)
        states << args.at(0).value<ZRJob::State>();
    return states;
}
} // namespace

// Tests share no state: each builds its own Bench. ZRJob is declared after the Bench and so is
// destroyed first, while the link it was given still exists.
class tst_Job : public QObject
{
    Q_OBJECT
private slots:
    void pausedLongerThanTheStallLimitThenResumed();
    void qrCodeJobRunsToTheEnd();
    void refusedForTheWorkArea();
    void overriddenWorkAreaStarts();
    void refusedFiles_data();
    void refusedFiles();
    void refusedWithoutLink();
    void commandsWithoutJobFail();
    void driverDeletedFromAProgressReport();
    void lostLinkMidJob_data();
    void lostLinkMidJob();
    void closedAfterAnEndBeforeSending_data();
    void closedAfterAnEndBeforeSending();
};

void tst_Job::pausedLongerThanTheStallLimitThenResumed()
{
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    // Register 3 is the cutting speed: 100 mm/s makes two copies last about two seconds, enough to
    // pause in the middle.
    bench.sim.setCmdRegister(3, 100);
    ZRJob job(bench.link.get());
    job.setStallLimit(300);
    QSignalSpy states(&job, &ZRJob::stateChanged);
    QSignalSpy commands(&job, &ZRJob::commandFinished);
    QSignalSpy closed(&job, &ZRJob::closed);
    // What the driver's job record holds while the driver passes on the last
    // report (it sends the cloud's job report after its message).
    int finishedAtLastReport = -1;
    // Read inside the message, because the record is reset once the job closes. Later reports
    // overwrite earlier ones, so the last one remains, and -1 would mean that none came.
    connect(bench.driver.get(), &ZRDeviceInterface::message, &job,
            [&](ZRDeviceInterface::ZRDeviceMessage kind, const QString &) {
                if (kind == ZRDeviceInterface::DevTasK)
                    finishedAtLastReport =
                        bench.driver->property_ptr("TASK")->value().toJsonObject().value("Finished").toInt();
            });
    QVERIFY2(job.start(ZRJobFile::fromData(HundredMm, "line.plt"), 2), qPrintable(job.errorString()));
    QTRY_COMPARE(job.state(), ZRJob::Running);
    QVERIFY(job.estimatedSeconds() >= 1);

    job.pause();
    QTRY_COMPARE(commands.size(), 1);
    QCOMPARE(commands.at(0).at(0).toBool(), true);
    QCOMPARE(commands.at(0).at(1).value<ZRJob::State>(), ZRJob::Paused);
    QCOMPARE(job.state(), ZRJob::Paused);
    const int percentAtPause = job.percent();
    // Three stall limits without a report: a paused job waits.
    QTest::qWait(1000);
    QCOMPARE(job.state(), ZRJob::Paused);
    QCOMPARE(job.percent(), percentAtPause);

    job.resume();
    QTRY_COMPARE(commands.size(), 2);
    QCOMPARE(commands.at(1).at(0).toBool(), true);
    QCOMPARE(commands.at(1).at(1).value<ZRJob::State>(), ZRJob::Running);
    QTRY_COMPARE_WITH_TIMEOUT(job.state(), ZRJob::Finished, 10000);
    QCOMPARE(job.percent(), 100);
    QCOMPARE(job.finishedCopies(), 2);
    QCOMPARE(job.remainingSeconds(), 0);
    // The final state alone would not show a loss that was reported in between, so the whole
    // sequence is checked.
    QVERIFY(!statesOf(states).contains(ZRJob::Lost));
    QTRY_COMPARE(closed.size(), 1);
    QVERIFY(job.isClosed());
    QCOMPARE(finishedAtLastReport, 2);
    // Closed afterwards: the record is reset to the finished state.
    QCOMPARE(bench.driver->property_ptr("TASK")->value().toJsonObject().value("Finished").toInt(), 0);
    // Both copies run from one transmission of the job file.
    QCOMPARE(bench.framesHolding("PLT;"), 1);
    // The driver's job record holds what the cloud reads.
    QCOMPARE(bench.driver->property_ptr("TASK_FILE_INFO")->value().toJsonObject().value("path_length").toInt(), 100);
}

void tst_Job::qrCodeJobRunsToTheEnd()
{
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    bench.sim.setCmdRegister(3, 400);
    ZRJob job(bench.link.get());
    ZRJob::Options options;
    options.qrCode = true;
    QVERIFY(job.start(ZRJobFile::fromData(HundredMm), 2, options));
    QTRY_COMPARE_WITH_TIMEOUT(job.state(), ZRJob::Finished, 10000);
    QCOMPARE(job.finishedCopies(), 2);
    QVERIFY(job.fileName().startsWith("qrcode-"));
    QCOMPARE(bench.framesHolding("QR_PLT;"), 1);
    QCOMPARE(bench.framesHolding("CCMD;54,2;"), 1);
    // The leading semicolon matters: PLT; alone would also match inside QR_PLT; and count the QR
    // frame.
    QCOMPARE(bench.framesHolding(";PLT;"), 0);
}

void tst_Job::refusedForTheWorkArea()
{
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    // Ten metres long.
    const ZRJobFile file = ZRJobFile::fromData("IN;PU0,0;PD400000,0;PU0,0;");
    QVERIFY(file.isValid());
    ZRJob job(bench.link.get());
    QSignalSpy closed(&job, &ZRJob::closed);
    // 400000 units at 40 to the millimetre are 10000 mm. The file itself is valid, so start()
    // accepts it, and the refusal comes later, once the work area is known.
    QVERIFY(job.start(file, 1));
    QTRY_COMPARE(job.state(), ZRJob::Refused);
    // A refusal after an accepted start is an end like any other.
    QTRY_COMPARE(closed.size(), 1);
    QVERIFY2(job.errorString().contains("work area"), qPrintable(job.errorString()));
    QVERIFY(job.workAreaMm().width() > 0);
    // Gives a wrongly sent frame time to arrive; without the wait the zero counts would prove
    // little.
    QTest::qWait(100);
    QCOMPARE(bench.framesHolding("PLT;"), 0);
    QCOMPARE(bench.framesHolding("NUM:"), 0);
    QCOMPARE(bench.sim.jobStatus(), CutterSimulator::JobIdle);
}

void tst_Job::overriddenWorkAreaStarts()
{
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    ZRJob job(bench.link.get());
    ZRJob::Options options;
    // Same ten-metre job as in refusedForTheWorkArea(), which now gets as far as Running.
    options.ignoreWorkArea = true;
    QVERIFY(job.start(ZRJobFile::fromData("IN;PU0,0;PD400000,0;PU0,0;"), 1, options));
    QTRY_COMPARE(job.state(), ZRJob::Running);
    QSignalSpy commands(&job, &ZRJob::commandFinished);
    job.stop();
    QTRY_COMPARE(commands.size(), 1);
    QCOMPARE(commands.at(0).at(0).toBool(), true);
    QCOMPARE(job.state(), ZRJob::Stopped);
    QVERIFY(job.errorString().contains("stopped"));
}

void tst_Job::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("cause");
    QTest::newRow("LB label") << QByteArray("IN;PU0,0;LBHello\x03PD400,0;") << "DT";
    // The literal is split after \x7f because E is a hex digit and would be read as part of the
    // escape. The length of 10 (4 + 3 + 3 bytes) is given since the data contains zeros.
    QTest::newRow("binary") << QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10) << "not an HPGL file";
}

void tst_Job::refusedFiles()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, cause);
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    // Frames of the connection itself are let in and then dropped, so that the counts below cover
    // what follows start().
    QTest::qWait(50);
    bench.frames.clear();
    ZRJob job(bench.link.get());
    // A file that cannot be used is turned down at once, unlike one that is too large: start()
    // returns false and the cutter is not even asked for its work area.
    QVERIFY(!job.start(ZRJobFile::fromData(data), 1));
    QCOMPARE(job.state(), ZRJob::Refused);
    QVERIFY2(job.errorString().contains(cause), qPrintable(job.errorString()));
    QTest::qWait(100);
    QCOMPARE(bench.framesHolding("PLT;"), 0);
    QCOMPARE(bench.framesHolding("WORKAREA"), 0);
    QCOMPARE(bench.framesHolding("GET28"), 0);
}

void tst_Job::refusedWithoutLink()
{
    Bench bench;
    QString error;
    // make() builds driver and link without connecting them, so the job meets a link that is not
    // up.
    QVERIFY2(bench.make(&error), qPrintable(error));
    ZRJob job(bench.link.get());
    QVERIFY(!job.start(ZRJobFile::fromData(HundredMm), 1));
    QCOMPARE(job.state(), ZRJob::Refused);
    QVERIFY(job.errorString().contains("not connected"));
}

void tst_Job::commandsWithoutJobFail()
{
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    ZRJob job(bench.link.get());
    job.setCommandTimeout(300);
    QSignalSpy commands(&job, &ZRJob::commandFinished);
    job.pause();
    QTRY_COMPARE(commands.size(), 1);
    QCOMPARE(commands.at(0).at(0).toBool(), false);
    QVERIFY2(job.errorString().contains("no job"), qPrintable(job.errorString()));
    // The command did go out, once and without a repeat; it failed although the cutter received
    // it.
    QCOMPARE(bench.framesHolding("SET125:0;"), 1);
}

void tst_Job::driverDeletedFromAProgressReport()
{
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    // At 10 mm/s the copy takes ten seconds, so the driver is deleted in mid-job.
    bench.sim.setCmdRegister(3, 10);
    ZRJob job(bench.link.get());
    QSignalSpy closed(&job, &ZRJob::closed);
    // Deletes the driver from within a slot of the job's own signal, so job and link code further
    // up the call stack must not use it once the emission returns. The link has to turn this into
    // DriverGone and the job into Lost.
    connect(&job, &ZRJob::progressChanged, &job, [&] {
        if (job.state() == ZRJob::Running)
            bench.driver.reset();
    });
    QVERIFY(job.start(ZRJobFile::fromData(HundredMm), 1));
    QTRY_VERIFY(!bench.driver);
    QCOMPARE(job.state(), ZRJob::Lost);
    QCOMPARE(bench.link->state(), ZRLink::Lost);
    QCOMPARE(bench.link->reason(), ZRLink::DriverGone);
    QTRY_COMPARE(closed.size(), 1);
    QTest::qWait(100);
}

void tst_Job::lostLinkMidJob_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("freeze");
    QTest::addColumn<ZRLink::Reason>("reason");
    // Dropped links are closed from the cutter's side and end as Closed; a frozen cutter keeps the
    // link open but stops answering, which the silence limit turns into Silent.
    QTest::newRow("tcp dropped") << "tcp" << false << ZRLink::Closed;
    QTest::newRow("pty dropped") << "pty" << false << ZRLink::Closed;
    QTest::newRow("tcp frozen") << "tcp" << true << ZRLink::Silent;
    QTest::newRow("pty frozen") << "pty" << true << ZRLink::Silent;
}

void tst_Job::lostLinkMidJob()
{
    QFETCH(QString, channel);
    QFETCH(bool, freeze);
    QFETCH(ZRLink::Reason, reason);
    Bench bench;
    HOST_CONNECT(bench, channel);
    bench.sim.setCmdRegister(3, 10); // ten seconds for the job
    // The cutter's silence is noticed before a stall would be.
    bench.link->setSilenceLimit(1500);
    ZRJob job(bench.link.get());
    // The three times are spaced to leave one cause: silence at 1.5 s, end of the job at 10 s,
    // stall at 60 s.
    job.setStallLimit(60000);
    QSignalSpy closed(&job, &ZRJob::closed);
    QVERIFY(job.start(ZRJobFile::fromData(HundredMm), 1));
    QTRY_COMPARE(job.state(), ZRJob::Running);
    if (freeze)
        bench.sim.setSilent(true);
    else
        bench.sim.dropLinks();
    QTRY_COMPARE_WITH_TIMEOUT(job.state(), ZRJob::Lost, 10000);
    QCOMPARE(bench.link->state(), ZRLink::Lost);
    QCOMPARE(bench.link->reason(), reason);
    QVERIFY2(job.errorString().contains("link was lost"), qPrintable(job.errorString()));
    QVERIFY(job.percent() < 100);
    QTRY_COMPARE(closed.size(), 1);
}

void tst_Job::closedAfterAnEndBeforeSending_data()
{
    QTest::addColumn<bool>("dropLink");
    QTest::addColumn<ZRJob::State>("end");
    QTest::newRow("stopped") << false << ZRJob::Stopped;
    QTest::newRow("link lost") << true << ZRJob::Lost;
}

void tst_Job::closedAfterAnEndBeforeSending()
{
    QFETCH(bool, dropLink);
    QFETCH(ZRJob::State, end);
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    // The work area read goes unanswered, so the job stays Starting.
    bench.sim.setSilent(true);
    ZRJob job(bench.link.get());
    // Long enough that the unanswered read does not end the job before stop() or the dropped link
    // does.
    job.setReadTimeout(5000);
    QSignalSpy closed(&job, &ZRJob::closed);
    QVERIFY(job.start(ZRJobFile::fromData(HundredMm), 1));
    QCOMPARE(job.state(), ZRJob::Starting);
    QVERIFY(!job.isClosed());
    if (dropLink)
        bench.sim.dropLinks();
    else
        job.stop();
    QTRY_COMPARE(job.state(), end);
    QTRY_COMPARE(closed.size(), 1);
    QVERIFY(job.isClosed());
    // A second closed would show up in this wait; one job has to close exactly once.
    QTest::qWait(100);
    QCOMPARE(closed.size(), 1);
    QCOMPARE(bench.framesHolding("PLT;"), 0);
}

QTEST_MAIN(tst_Job)
#include "tst_job.moc"
