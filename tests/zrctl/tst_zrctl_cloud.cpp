// zrctl with the cloud options, run as a separate program against the cutter
// simulator and the fake cloud service in the test process: registration
// with the cutter's own information, job reports over the WebSocket channel,
// the work record after the job, the bearer token, and a silent cloud.
#include <QtNetwork>
#include <QtTest>

#include <sys/stat.h>

#include "CloudSimulator.h"
#include "CutterSimulator.h"
#include "ZrctlRun.h"

namespace {

// The code carries the model number in its third to sixth characters. The two zeros in front would
// not change the value if they were read along, so this code cannot show whether they are skipped.
const QString Code = QStringLiteral("00ab12xyz");
// 10 * 46656 + 11 * 1296 + 1 * 36 + 2 = 480854, with a as 10 and b as 11. Changing Code means
// working this out again.
const int ModelNumber = 480854; // "ab12" read in base 36
const QString Token = QStringLiteral("tok-9f3c1e-secret-value");

// ZR_SAMPLES_DIR must be defined by the build as a quoted string, because it is joined to the
// slash at compile time.
QString sample(const char *name)
{
    return QStringLiteral(ZR_SAMPLES_DIR "/") + name;
}

// The child gets the environment of the test process, minus a token that the developer's shell may
// hold. Without the removal such a token could stand in for the one under test.
QProcessEnvironment environment(const QString &token)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZR_CLOUD_TOKEN"));
    // An empty token leaves the variable unset rather than set to nothing, so the token file cases
    // and the refusal cases run with no token from the environment.
    if (!token.isEmpty())
        env.insert(QStringLiteral("ZR_CLOUD_TOKEN"), token);
    // Everything zrctl, the driver and the client can say.
    env.insert(QStringLiteral("ZRCTL_DEBUG"), QStringLiteral("1"));
    // With the debug output on, the checks that the token does not appear in the output cover the
    // debug lines too, not just the normal messages.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zr.nuvelacloud.debug=true"));
    return env;
}

} // namespace

// Each test function, and each data row of one, runs between its own init() and cleanup(), so
// requests counted on the simulators belong to a single zrctl run. The temporary directory is the
// exception and lives as long as the test object.
class tst_ZrctlCloud : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void jobRegistersReportsAndFilesWorkRecord_data();
    void jobRegistersReportsAndFilesWorkRecord();
    void wrongTokenIsRefusedAndNeverShown();
    void silentCloudDoesNotHoldUpTheJob();
    void slowCloudStillGetsTheWorkRecord();
    void refusesBadCloudSettings_data();
    void refusesBadCloudSettings();

private:
    // Can be called only between init() and cleanup(): the port is read from the live simulator,
    // and it differs from run to run.
    QStringList cutter() const { return {"--tcp", QStringLiteral("127.0.0.1:%1").arg(m_cutter->tcpPort())}; }
    QStringList cloud() const
    {
        return {"--cloud-api", m_cloud->apiBase().toString(), "--cloud-ws", m_cloud->wsBase(), "--cloud-code", Code};
    }
    // Both simulators are owned here without a parent object; init() creates them and cleanup()
    // deletes them.
    CutterSimulator *m_cutter = nullptr;
    CloudSimulator *m_cloud = nullptr;
    // Files made by one row are still there for the next, so a file name must either differ by row
    // or allow for being found already.
    QTemporaryDir m_dir;
};

void tst_ZrctlCloud::init()
{
    m_cutter = new CutterSimulator;
    // Port 0 lets the system choose a free port, so test programs running side by side do not
    // collide.
    QVERIFY(m_cutter->listenTcp(QHostAddress::LocalHost, 0));
    m_cutter->setSpeedUp(40);
    // Machine information of its own, so that the registration shows it read
    // the cutter's values: model, device id, PCB, hardware, firmware, configuration.
    m_cutter->setCcmdRegister(2, {CutterSimulator::modelName(), "SN-TEST-42", "PCB-TEST-7", "V9", "FW-TEST-9", "CFG01"});
    m_cloud = new CloudSimulator;
    QVERIFY(m_cloud->listen());
    m_cloud->setToken(Token);
    QVERIFY(m_dir.isValid());
}

// Qt Test calls this after a test function that left early through a failed check as well, so the
// tests need no clean-up of their own for the simulators. Deleting a null pointer does nothing,
// should init() have stopped before the cloud was made.
void tst_ZrctlCloud::cleanup()
{
    delete m_cutter;
    m_cutter = nullptr;
    delete m_cloud;
    m_cloud = nullptr;
}

void tst_ZrctlCloud::jobRegistersReportsAndFilesWorkRecord_data()
{
    // A value other than 0 serves both as the switch for a known device and as the id it is
    // entered under.
    QTest::addColumn<int>("knownId");   // 0: the cloud does not know the cutter yet
    QTest::addColumn<bool>("tokenFile"); // token from a file instead of ZR_CLOUD_TOKEN

    QTest::newRow("new device, token from the environment") << 0 << false;
    QTest::newRow("known device, token from the environment") << 7 << false;
    QTest::newRow("new device, token from a file") << 0 << true;
}

void tst_ZrctlCloud::jobRegistersReportsAndFilesWorkRecord()
{
    QFETCH(int, knownId);
    QFETCH(bool, tokenFile);

    // The device has to be entered before zrctl starts, because the lookup during registration
    // decides between creating and updating it.
    if (knownId)
        m_cloud->addDevice(Code, knownId);
    QStringList args = cutter() + cloud();
    QString envToken = Token;
    if (tokenFile) {
        // The permissions are narrowed to the owner because zrctl refuses a token file that the
        // group or others can read. The newline at the end must be dropped by zrctl; sent along,
        // it would make the token differ from the one the cloud expects.
        QFile file(m_dir.filePath("token"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Token.toUtf8() + "\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        args << "--cloud-token-file" << file.fileName();
        // With the variable left out, the file is the one source the token can have come from.
        envToken.clear();
    }
    const Run run = runZrctl(args + QStringList{"job", sample("star.plt"), "--copies", "2"}, environment(envToken), 60000);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("finished star.plt: 2 of 2 copies"), run.out.constData());

    // Every request carried the token, and it never showed.
    const QList<CloudSimulator::Request> requests = m_cloud->requests();
    // Without this check the loop below would pass on an empty list and prove nothing.
    QVERIFY(!requests.isEmpty());
    for (const CloudSimulator::Request &request : requests)
        QVERIFY2(request.bearer && request.authorized, request.method + ' ' + request.path.toUtf8());
    QVERIFY(!run.out.contains(Token.toUtf8()));
    QVERIFY(!run.err.contains(Token.toUtf8()));

    // Registration: the model number and the device code, then creation or update.
    const auto models = m_cloud->requests("PATCH", "device_model");
    QCOMPARE(models.size(), 1);
    QCOMPARE(models.first().json().value("code").toInt(), ModelNumber);
    const auto lookups = m_cloud->requests("GET", "device");
    QCOMPARE(lookups.size(), 1);
    QCOMPARE(lookups.first().json().value("code").toString(), Code);
    const auto created = m_cloud->requests("POST", "device_model");
    const auto updated = m_cloud->requests("PUT", "device");
    // A new device is created with POST on device_model, a known one updated with PUT on device.
    // Both counts are checked, so a run that does both fails.
    QCOMPARE(created.size(), knownId ? 0 : 1);
    QCOMPARE(updated.size(), knownId ? 1 : 0);
    // first() needs a list that is not empty. The two counts above guarantee it, since a failing
    // QCOMPARE returns from the function.
    const QJsonObject document = (knownId ? updated : created).first().json();
    QCOMPARE(document.value("code").toString(), Code);
    QCOMPARE(document.value("device_id").toString(), QString("SN-TEST-42"));
    QCOMPARE(document.value("pcb").toString(), QString("PCB-TEST-7"));
    QCOMPARE(document.value("version").toString(), QString("FW-TEST-9"));
    QCOMPARE(document.value("online").toBool(), true);
    // For a new device the id is the one the cloud gave out during this run, so it has to be asked
    // for afterwards. The printed id and the work record are both compared with it.
    const int id = knownId ? knownId : m_cloud->deviceId(Code);
    QVERIFY(id > 0);
    QVERIFY2(run.out.contains(QStringLiteral("registered with id %1").arg(id).toUtf8()), run.out.constData());
    QVERIFY2(run.out.contains("cloud: channel open"), run.out.constData());
    QVERIFY2(run.out.contains("channel open"), run.out.constData());

    // Job reports over the channel, the last one at the end of the job.
    const QStringList reports = m_cloud->reports(Code);
    QVERIFY2(!reports.isEmpty(), run.out.constData());
    for (const QString &text : reports) {
        const QJsonObject report = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(report.value("sender").toString(), QString("Device"));
        QVERIFY(report.value("message").toObject().value("Runtime").isObject());
    }
    // Earlier reports are checked for their shape alone, as their number and progress depend on
    // timing. Only the final one has values that can be known in advance.
    const QJsonObject last = QJsonDocument::fromJson(reports.last().toUtf8())
                                 .object().value("message").toObject().value("Runtime").toObject();
    QCOMPARE(last.value("Percent").toInt(), 100);
    QCOMPARE(last.value("Finished").toInt(), 2);
    QCOMPARE(last.value("FileName").toString().isEmpty(), false);

    // The work record, filed under the cloud id after the job ended.
    const auto records = m_cloud->requests("POST", "device_work_records");
    QCOMPARE(records.size(), 1);
    // The list was taken after zrctl had exited, so its last entry is the last request of the
    // whole run. This proves the order: nothing is sent after the work record.
    QCOMPARE(requests.last().path, QString("device_work_records"));
    const QJsonObject record = records.first().json();
    QCOMPARE(record.value("device").toInt(), id);
    QCOMPARE(record.value("task_copies").toInt(), 2);
    QCOMPARE(record.value("finish_copies").toInt(), 2);
    // star.plt cuts between x 478..3522 and y 706..3600 plotter units of 0.025 mm.
    QCOMPARE(record.value("page_size").toString(), QString("72x76"));
    // The size gives the y extent first, in whole millimetres: 3600 - 706 = 2894 units are 72.35
    // mm, 3522 - 478 = 3044 units are 76.1 mm. The area comes from the whole numbers, 72 * 76 =
    // 5472.
    QCOMPARE(record.value("page_area").toInt(), 72 * 76);
    QVERIFY(record.value("path_length").toInt() > 0);
    QVERIFY2(run.out.contains("work record filed"), run.out.constData());
}

// The cloud still expects Token from init(), while zrctl is given another one, so every request
// arrives with a bearer token and is turned down.
void tst_ZrctlCloud::wrongTokenIsRefusedAndNeverShown()
{
    const QString wrong = QStringLiteral("tok-wrong-0a7d2b");
    const Run run = runZrctl(cutter() + cloud() + QStringList{"job", sample("star.plt")}, environment(wrong), 60000);
    // The cloud is the cutter's business on the side: the job itself succeeds.
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("finished star.plt"), run.out.constData());
    QVERIFY2(run.out.contains("refused the token (HTTP 401)"), run.out.constData());
    QVERIFY2(run.out.contains("no work record"), run.out.constData());
    QVERIFY(!run.text().contains(wrong));
    QVERIFY(m_cloud->count("GET", "device") >= 1);
    for (const CloudSimulator::Request &request : m_cloud->requests())
        QVERIFY(request.bearer && !request.authorized);
    // Refused requests are recorded too, as the loop above relies on, so a count of 0 means that
    // zrctl did not even try to file the record.
    QCOMPARE(m_cloud->count("POST", "device_work_records"), 0);
}

void tst_ZrctlCloud::silentCloudDoesNotHoldUpTheJob()
{
    // Both requests that registration starts with are silenced, the lookup and the model number,
    // so it cannot get through on either.
    m_cloud->setOverride("GET", "device", 0);
    m_cloud->setOverride("PATCH", "device_model", 0);
    const Run run = runZrctl(cutter() + cloud() + QStringList{"--cloud-timeout", "2000", "job", sample("star.plt")},
                             environment(Token), 60000);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("finished star.plt: 1 of 1"), run.out.constData());
    // The 6 s are three times the 2000 ms given for one request. A change to the time-out above
    // has to be carried over to this text.
    QVERIFY2(run.out.contains("not registered: The cloud registration did not finish within 6 s"), run.out.constData());
    QVERIFY2(run.out.contains("no work record"), run.out.constData());
    QVERIFY(m_cloud->count("GET", "device") >= 1);
    QCOMPARE(m_cloud->count("POST", "device_work_records"), 0);
}

// Every answer takes longer than half a request's time limit, so the
// registration's round trips together take longer than one request may: the
// chain has its own limit, and the work record is still filed.
void tst_ZrctlCloud::slowCloudStillGetsTheWorkRecord()
{
    // Two answers already take 3000 ms, more than the 2500 ms one request may take, yet each
    // answer alone stays 1000 ms below that limit.
    m_cloud->setDelay(1500);
    const Run run = runZrctl(cutter() + cloud() + QStringList{"--cloud-timeout", "2500", "job", sample("star.plt")},
                             environment(Token), 60000);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("finished star.plt: 1 of 1"), run.out.constData());
    QVERIFY2(run.out.contains("registered with id"), run.out.constData());
    QVERIFY2(run.out.contains("work record filed"), run.out.constData());
    QCOMPARE(m_cloud->count("POST", "device_work_records"), 1);
}

void tst_ZrctlCloud::refusesBadCloudSettings_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("fileMode"); // "", or a token file made with these permissions
    QTest::addColumn<QString>("message");

    const QString secret = Token;
    QTest::newRow("token on the command line") << QStringList{"--cloud-token", secret} << "" << "No token on the command line";
    QTest::newRow("token on the command line with =") << QStringList{"--cloud-token=" + secret} << "" << "No token on the command line";
    // The message must name the option without the part after the equals sign, as that part may be
    // a secret typed under a wrong name.
    QTest::newRow("unknown option with a value") << QStringList{"--cloud-secret=" + secret} << "" << "unknown option --cloud-secret";
    QTest::newRow("token file readable by others") << QStringList{} << "0644" << "open to other users";
    QTest::newRow("token file readable by the group") << QStringList{} << "0640" << "open to other users";
    // Opening a FIFO for reading would wait for a writer forever.
    QTest::newRow("token file is a FIFO") << QStringList{} << "fifo" << "not a regular file";
    // refusesBadCloudSettings() looks for this exact path to add the other cloud options, so the
    // two places must be changed together.
    QTest::newRow("missing token file") << QStringList{"--cloud-token-file", "/nonexistent/token"} << "" << "Cannot read the token file";
    QTest::newRow("code without api") << QStringList{"--cloud-code", Code} << "" << "Enter the cloud's API address";
    QTest::newRow("api without code") << QStringList{"--cloud-api", "http://127.0.0.1:1/"} << "" << "Enter the device code";
    QTest::newRow("api not http") << QStringList{"--cloud-api", "ftp://127.0.0.1/", "--cloud-code", Code} << "" << "must be an http:// or https:// address";
    QTest::newRow("ws not ws") << QStringList{"--cloud-api", "http://127.0.0.1:1/", "--cloud-ws", "http://127.0.0.1:2/", "--cloud-code", Code} << "" << "must be a ws:// or wss:// address";
    QTest::newRow("code with a slash") << QStringList{"--cloud-api", "http://127.0.0.1:1/", "--cloud-code", "ab/cd"} << "" << "The device code takes";
    QTest::newRow("bad time-out") << QStringList{"--cloud-timeout", "0"} << "" << "--cloud-timeout takes";
}

// Each row must be turned down while the settings are checked. For the token file rows the
// remaining cloud options are valid, so that the file is the only thing left to complain about.
void tst_ZrctlCloud::refusesBadCloudSettings()
{
    QFETCH(QStringList, args);
    QFETCH(QString, fileMode);
    QFETCH(QString, message);

    if (fileMode == "fifo") {
        const QString path = m_dir.filePath("token-fifo");
        // mkfifo() fails if the path exists, and the directory outlives a single row, so a FIFO
        // left by an earlier pass is used again.
        QVERIFY(QFile::exists(path) || ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        args = cloud() + QStringList{"--cloud-token-file", path};
    } else if (!fileMode.isEmpty()) {
        QFile file(m_dir.filePath("token-" + fileMode));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Token.toUtf8());
        file.close();
        // The text is read as octal, so "0640" becomes 416. chmod() sets the mode exactly, whereas
        // the mode of a newly created file is subject to the umask.
        QVERIFY(::chmod(QFile::encodeName(file.fileName()).constData(), mode_t(fileMode.toUInt(nullptr, 8))) == 0);
        args = cloud() + QStringList{"--cloud-token-file", file.fileName()};
    } else if (args.contains("/nonexistent/token")) {
        args = cloud() + args;
    }
    // The spy has to be in place before zrctl runs, or a link opened during the run would go
    // uncounted.
    QSignalSpy linked(m_cutter, &CutterSimulator::linkOpened);
    const Run run = runZrctl(cutter() + args + QStringList{"info"}, environment(QString()), 10000);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    QVERIFY(!run.text().contains(Token));
    // Refused before anything was sent.
    QTest::qWait(50);
    // The wait above lets the event loop handle a connection that is still pending. Counted
    // straight away, 0 could merely mean that it had not been noticed yet.
    QCOMPARE(linked.count(), 0);
    QCOMPARE(m_cutter->linkCount(), 0);
    QVERIFY(m_cloud->requests().isEmpty());
}

// The class is declared in this source file, so the moc output has to be included below, after the
// declaration.
QTEST_MAIN(tst_ZrctlCloud)
#include "tst_zrctl_cloud.moc"
