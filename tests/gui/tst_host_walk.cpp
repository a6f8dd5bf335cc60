// An operator's walk through the reference host against the simulator:
// connect, open the settings (one read), edit one setting and write it (one
// write), open a job and look at its preview, cut, pause, resume and stop.
// The frames the cutter received are checked at each step: nothing the
// operator did not ask for reaches it, and the job is cut once.
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "ConnectionBar.h"
#include "CutterSimulator.h"
#include "EditorText.h"
#include "HostTestSupport.h"
#include "JobPanel.h"
#include "JobPreview.h"
#include "MainWindow.h"
#include "SettingsDialog.h"
#include "ZRDeviceProperty.h"
#include "ZRJob.h"
#include "ZRPluginLoader.h"

using namespace hosttest;

class tst_HostWalk : public QObject
{
    Q_OBJECT
private slots:
    void connectReadEditWritePreviewCutPauseResumeStop();
};

void tst_HostWalk::connectReadEditWritePreviewCutPauseResumeStop()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    useTestSettings(dir.filePath("settings"));
    CutterSimulator sim;
    QVERIFY2(sim.listenTcp(), qPrintable(sim.errorString()));
    ZRPluginLoader loader;
    QVERIFY2(loader.load(qEnvironmentVariable("ZR_PLUGIN_FILE")), qPrintable(loader.errorString()));
    ZRDeviceInterface *driver = loader.createDriver();
    QVERIFY(driver);
    auto window = std::make_unique<MainWindow>(driver);
    window->show();
    QSignalSpy frames(&sim, &CutterSimulator::frameReceived);
    QSignalSpy started(&sim, &CutterSimulator::jobStarted);
    const QByteArray heartbeat = driver->property_ptr("HEARTBEAT")->get_cmd_bytes();

    // Connect.
    ConnectionBar *bar = window->connectionBar();
    bar->setTcpAddress(QStringLiteral("127.0.0.1"), sim.tcpPort());
    QTest::mouseClick(bar->connectButton(), Qt::LeftButton);
    QTRY_COMPARE(bar->state(), ZRLink::Connected);
    QTRY_COMPARE(window->jobPanel()->preview()->workArea(), QSizeF(600, 1500));
    QVERIFY(only(framesOf(frames), isWrite).isEmpty());

    // Open the settings: one read of every setting, nothing written.
    qsizetype mark = frames.size();
    SettingsDialog *settings = window->settingsDialog();
    QSignalSpy read(settings, &SettingsDialog::readFinished);
    QTest::mouseClick(window->findChild<QPushButton *>("settings"), Qt::LeftButton);
    QTRY_COMPARE(read.count(), 1);
    QVERIFY2(settings->unknownKeys().size() <= 1, qPrintable(settings->unknownKeys().join(' ')));
    const QList<QByteArray> reads = only(framesOf(frames, mark), isRead, heartbeat);
    QVERIFY(reads.size() > 5);
    QCOMPARE(QSet<QByteArray>(reads.cbegin(), reads.cend()).size(), reads.size());
    QCOMPARE(reads.count(driver->property_ptr("SP1_PRESSURE")->get_cmd_bytes()), 1);
    QVERIFY(only(framesOf(frames, mark), isWrite).isEmpty());
    QTest::qWait(200);
    QCOMPARE(read.count(), 1);

    // Edit one setting and write: one write, for that setting.
    mark = frames.size();
    zrtest::type(settings->editor("SP1_PRESSURE"), "321");
    QSignalSpy written(settings, &SettingsDialog::writeFinished);
    QTest::mouseClick(settings->writeButton(), Qt::LeftButton);
    QTRY_COMPARE(written.count(), 1);
    const QList<QByteArray> writes = only(framesOf(frames, mark), isWrite);
    QCOMPARE(writes.size(), 1);
    QVERIFY2(writes.first().contains("SET2:321;"), writes.first().constData());
    QCOMPARE(int(sim.cmdRegister(2)), 321);
    QVERIFY(settings->refusedKeys().isEmpty());
    settings->close();

    // Preview the job before the cut.
    JobPanel *jobs = window->jobPanel();
    QVERIFY(jobs->setJobFile(QStringLiteral(ZR_SOURCE_DIR "/samples/box-with-creases.plt")));
    QVERIFY(jobs->preview()->hasJob());
    QCOMPARE(jobs->preview()->fit(), JobPreview::Fits);
    QVERIFY(jobs->preview()->extentText().contains(QStringLiteral("100.0 × 80.0")));

    // Cut, pause, resume, stop.
    mark = frames.size();
    sim.setSpeedUp(0.5);
    jobs->setCopies(2);
    QTest::mouseClick(jobs->startButton(), Qt::LeftButton);
    ZRJob *job = window->job();
    QTRY_COMPARE(job->state(), ZRJob::Running);
    QTest::mouseClick(jobs->pauseButton(), Qt::LeftButton);
    QTRY_COMPARE(job->state(), ZRJob::Paused);
    QCOMPARE(sim.jobStatus(), CutterSimulator::JobPaused);
    QTest::mouseClick(jobs->resumeButton(), Qt::LeftButton);
    QTRY_COMPARE(job->state(), ZRJob::Running);
    QTest::mouseClick(jobs->stopButton(), Qt::LeftButton);
    QTRY_COMPARE(job->state(), ZRJob::Stopped);
    QCOMPARE(sim.jobStatus(), CutterSimulator::JobStopped);

    // One job: its copies, one job file, and the three commands in order.
    const QList<QByteArray> cut = framesOf(frames, mark);
    QCOMPARE(started.count(), 1);
    QCOMPARE(only(cut, isJobFile).size(), 1);
    QList<QByteArray> copies;
    for (const QByteArray &frame : cut)
        if (frame.contains("NUM:"))
            copies << frame;
    QCOMPARE(copies.size(), 1);
    QVERIFY(copies.first().contains("NUM:2;"));
    const QList<QByteArray> commands = only(cut, isWrite);
    QCOMPARE(commands.size(), 3);
    QVERIFY2(commands.at(0).contains("SET125:0;"), commands.at(0).constData());
    QVERIFY2(commands.at(1).contains("SET125:1;"), commands.at(1).constData());
    QVERIFY2(commands.at(2).contains("SET125:2;"), commands.at(2).constData());
    QVERIFY2(jobs->statusText().contains(JobPanel::tr("Stopped at %1 percent, after %2 of %3 copies.")
                                             .arg(QString::number(job->percent()),
                                                  QString::number(job->finishedCopies()), "2")),
             qPrintable(jobs->statusText()));
    window.reset();
}

QTEST_MAIN(tst_HostWalk)
#include "tst_host_walk.moc"
