// The cloud link against the fake cloud: a slow cloud whose registration
// takes longer than the job still gets the job's work record.
#include "HostFixture.h"

#include "CloudSimulator.h"
#include "ZRCloudLink.h"
#include "ZRCloudSettings.h"
#include "ZRJob.h"
#include "ZRJobFile.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace hosttest;

class tst_Cloud : public QObject
{
    Q_OBJECT
private slots:
    void slowCloudStillFilesTheWorkRecord();
    void registrationTimesOutAsAWhole();
    void tokenFileRules();
};

void tst_Cloud::slowCloudStillFilesTheWorkRecord()
{
    CloudSimulator cloud;
    QVERIFY(cloud.listen());
    cloud.setDelay(600); // lookup, then creation: about 1.2 s to register
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    // Register 3 acts as the speed: 100 mm at 400 mm/s takes 0.25 s, so the job is over well
    // before the registration, which needs 1.2 s.
    bench.sim.setCmdRegister(3, 400); // a quarter of a second for the job

    ZRCloudSettings settings;
    settings.api = cloud.apiBase().toString();
    settings.ws = cloud.wsBase();
    settings.code = QStringLiteral("00ab12xyz");
    // Longer than one delayed answer of 600 ms, so no single request times out; the 10000 passed
    // to start() below limits the registration as a whole.
    settings.timeoutMs = 3000;
    ZRCloudLink link(bench.link.get());
    QSignalSpy filed(&link, &ZRCloudLink::workRecordFinished);
    QVERIFY2(link.start(settings, QString(), 10000), qPrintable(link.errorString()));
    QCOMPARE(link.state(), ZRCloudLink::Registering);

    ZRJob job(bench.link.get());
    job.setCloudLink(&link);
    QSignalSpy closed(&job, &ZRJob::closed);
    QVERIFY(job.start(ZRJobFile::fromData("IN;PU0,0;PD4000,0;PU0,0;"), 1));
    QTRY_COMPARE_WITH_TIMEOUT(job.state(), ZRJob::Finished, 5000);
    // The job ended before the registration; its record waits for it.
    QTRY_COMPARE_WITH_TIMEOUT(filed.size(), 1, 10000);
    QCOMPARE(filed.at(0).at(0).toBool(), true);
    QCOMPARE(closed.size(), 1);
    QVERIFY(link.isRegistered());
    QCOMPARE(link.state(), link.isChannelOpen() ? ZRCloudLink::WorkRecordFiled : ZRCloudLink::WorkRecordFiled);
    const QList<CloudSimulator::Request> records = cloud.requests("POST", "device_work_records");
    QCOMPARE(records.size(), 1);
    const QJsonObject record = records.first().json();
    // 4000 units at 40 to the millimetre make 100 mm of cut; the pen-up return is not counted.
    QCOMPARE(record.value("path_length").toInt(), 100);
    QCOMPARE(record.value("device").toInt(), link.deviceId());
    QVERIFY(link.summary().contains("work record filed"));
}

void tst_Cloud::registrationTimesOutAsAWhole()
{
    CloudSimulator cloud;
    QVERIFY(cloud.listen());
    cloud.setOverride("GET", "device", 0); // never answered
    Bench bench;
    HOST_CONNECT(bench, "tcp");
    ZRCloudSettings settings;
    settings.api = cloud.apiBase().toString();
    settings.code = QStringLiteral("00ab12xyz");
    // Set well above the 600 ms passed to start(), so it is the overall limit that ends the
    // registration and not the one on a single request.
    settings.timeoutMs = 5000;
    ZRCloudLink link(bench.link.get());
    QSignalSpy settled(&link, &ZRCloudLink::settled);
    // start() still returns true here; the failure is reported later through settled.
    QVERIFY(link.start(settings, QString(), 600));
    QTRY_COMPARE(settled.size(), 1);
    QCOMPARE(link.state(), ZRCloudLink::Failed);
    QVERIFY2(link.errorString().contains("did not finish"), qPrintable(link.errorString()));
}

void tst_Cloud::tokenFileRules()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString token, error;

    const QString fifo = dir.filePath("fifo");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so
    // readToken() has to reject it by its type or the test hangs.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // Refused without waiting for a writer.
    QVERIFY(!ZRCloudSettings::readToken(fifo, &token, &error));
    QVERIFY2(error.contains("not a regular file"), qPrintable(error));

    const QString open = dir.filePath("open");
    QFile file(open);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("secret-token\n");
    file.close();
    // The read bit for others is what gets the file refused. The message must give that cause
    // without quoting the token.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    QVERIFY(!ZRCloudSettings::readToken(open, &token, &error));
    QVERIFY(error.contains("other users"));
    QVERIFY(!error.contains("secret"));

    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // With the bit removed the same file is accepted, and the newline at its end is not part of
    // the token.
    QVERIFY2(ZRCloudSettings::readToken(open, &token, &error), qPrintable(error));
    QCOMPARE(token, QStringLiteral("secret-token"));

    // Without a path the token comes from the environment, with the spaces around it trimmed. The
    // variable is removed afterwards so that it cannot leak into later code in this process.
    qputenv("ZR_CLOUD_TOKEN", " env-token ");
    QVERIFY(ZRCloudSettings::readToken(QString(), &token, &error));
    QCOMPARE(token, QStringLiteral("env-token"));
    qunsetenv("ZR_CLOUD_TOKEN");
}

QTEST_MAIN(tst_Cloud)
#include "tst_cloud.moc"
