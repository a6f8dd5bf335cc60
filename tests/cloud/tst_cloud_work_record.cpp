// Work records: when a stopped job files one, and what it holds.
#include <QTimeZone>
#include <QtTest>

#include "CloudSimulator.h"
#include "CloudTestSupport.h"

using namespace cloudtest;

static const QString Code = QStringLiteral("00ab12xyz");

// There is no init() or cleanup(): each test builds its driver and client on the stack, and just
// one test needs the simulator. The others read the requests from a RecordingCloud.
class tst_CloudWorkRecord : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { directLoopback(); }
    void conditions_data();
    void conditions();
    void stoppedJobPostsItsRecord_data();
    void stoppedJobPostsItsRecord();
    void pageArea_data();
    void pageArea();
};

static void removeRecord(ZRCommonInterface *driver, const char *key)
{
    // Deleting the object is half of the removal. Setting an invalid QVariant then removes the
    // dynamic property, so the driver no longer carries the name.
    delete driver->property_ptr(key);
    driver->setProperty(key, QVariant());
}

// A registered driver with a job that ran: every condition for a record holds.
static void finishedJob(ZRCommonInterface *driver)
{
    // Three of ten copies are done. Both numbers must be non-zero for a record, and they differ so
    // that a swap of the two would show.
    setRecord(driver, "TASK", QJsonObject{{"Status", 0}, {"FileName", "a.plt"}, {"TaskCopies", 10},
                                          {"Finished", 3}, {"Percent", 30}});
    // The driver reads the height under the key "heigth", spelled this way. The three sizes
    // differ, so mixed-up fields would be noticed.
    setRecord(driver, "TASK_FILE_INFO", QJsonObject{{"heigth", 297}, {"width", 210}, {"path_length", 1500}});
    // Starting 90 seconds in the past gives the job a known running time without any waiting.
    setRecord(driver, "TASK_START_TIME", QDateTime::currentDateTime().addSecs(-90));
}

void tst_CloudWorkRecord::conditions_data()
{
    // The text names the one condition to break and is interpreted in conditions(). An empty text
    // leaves the finished job as it is.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("sent");
    QTest::newRow("finished job") << "" << true;
    QTest::newRow("no DEVICE_CLOUD record") << "no DEVICE_CLOUD" << false;
    // The client is set but no id has arrived, so a record could not say which device it belongs
    // to.
    QTest::newRow("not registered") << "no id" << false;
    QTest::newRow("no progress yet") << "no TASK" << false;
    QTest::newRow("nothing finished") << "Finished 0" << false;
    QTest::newRow("no copies") << "TaskCopies 0" << false;
    QTest::newRow("no TASK_FILE_INFO") << "no TASK_FILE_INFO" << false;
    QTest::newRow("no path_length") << "no path_length" << false;
    QTest::newRow("no TASK_START_TIME") << "no TASK_START_TIME" << false;
}

void tst_CloudWorkRecord::conditions()
{
    QFETCH(QString, change);
    QFETCH(bool, sent);

    ZRCommonInterface driver;
    // This record has to be left out from the start, because registration writes the document into
    // it.
    if (change != "no DEVICE_CLOUD")
        ensureRecord(&driver, "DEVICE_CLOUD", QJsonObject());
    RecordingCloud cloud;
    driver.setNuvelaCloud(&cloud, Code);
    // Calling the creation handler directly supplies the cloud id 7 without a server.
    if (change != "no id")
        driver.on_cloud_device_new(200, R"({"id":7})", true);
    // The complete job is set up first and then damaged in one place, so that a missing record can
    // be blamed on that one change.
    finishedJob(&driver);
    if (change == "no TASK")
        removeRecord(&driver, "TASK");
    if (change == "Finished 0" || change == "TaskCopies 0") {
        // toJsonObject() returns a copy, so the changed object has to be written back to take
        // effect.
        QJsonObject task = driver.property_ptr("TASK")->value().toJsonObject();
        // The word before the space is the key to clear: "TaskCopies 0" sets "TaskCopies" to 0.
        task.insert(change.section(' ', 0, 0), 0);
        setRecord(&driver, "TASK", task);
    }
    if (change == "no TASK_FILE_INFO")
        removeRecord(&driver, "TASK_FILE_INFO");
    if (change == "no path_length")
        setRecord(&driver, "TASK_FILE_INFO", QJsonObject{{"heigth", 297}, {"width", 210}});
    if (change == "no TASK_START_TIME")
        removeRecord(&driver, "TASK_START_TIME");
    // Drops the registration requests, so that the routes compared below are those of the work
    // record alone.
    cloud.log()->clear();

    driver.device_task_record_to_cloud();
    QCOMPARE(cloud.routes(), sent ? QStringList{"POST device_work_records"} : QStringList());
}

void tst_CloudWorkRecord::stoppedJobPostsItsRecord_data()
{
    QTest::addColumn<bool>("hasTaskMode");
    QTest::addColumn<int>("taskModel");
    // A missing "TASK_MODE" is reported as task_model 0; the second column is the value expected
    // in the record.
    QTest::newRow("TASK_MODE missing") << false << 0;
    QTest::newRow("QR-code job") << true << 1;
}

void tst_CloudWorkRecord::stoppedJobPostsItsRecord()
{
    QFETCH(bool, hasTaskMode);
    QFETCH(int, taskModel);

    // Locals are destroyed in reverse order: the driver first, then the client it uses, then the
    // server the client talks to.
    CloudSimulator sim;
    QVERIFY(sim.listen());
    sim.addDevice(Code, 7);
    NuvelaCloud client;
    client.setApiBase(sim.apiBase());
    client.setWsBase(sim.wsBase());

    ZRCommonInterface driver; // a small fixture, so that "TASK_MODE" can be missing
    ensureRecord(&driver, "DEVICE_CLOUD", QJsonObject());
    setRecord(&driver, "WORK_MODE", 2);
    if (hasTaskMode)
        setRecord(&driver, "TASK_MODE", taskModel);
    driver.setNuvelaCloud(&client, Code);
    // The id must have arrived before the job stops, since a driver without one files no record.
    QTRY_COMPARE(driver.cloud_device().value("id").toInt(), 7);
    finishedJob(&driver);

    // Together with the time after the post, this brackets the moment at which the driver stamps
    // the end of the job.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    driver.stopTask();
    QTRY_COMPARE(sim.count("POST", "device_work_records"), 1);
    const CloudSimulator::Request posted = sim.requests("POST", "device_work_records").first();
    const QJsonObject record = posted.json();

    // Height comes first: 297x210, with an area of 297 * 210 = 62370.
    QCOMPARE(record.value("page_size").toString(), QString("297x210"));
    QCOMPARE(record.value("page_area").toInt(), 62370);
    QCOMPARE(record.value("path_length").toInt(), 1500);
    // The job started 90 seconds before the stop; one more second allows for rounding and a slow
    // run.
    QVERIFY2(record.value("task_time").toInt() >= 90 && record.value("task_time").toInt() <= 91,
             qPrintable(QString::number(record.value("task_time").toInt())));
    QCOMPARE(record.value("task_copies").toInt(), 10);
    QCOMPARE(record.value("finish_copies").toInt(), 3);
    QCOMPARE(record.value("device").toInt(), 7);
    QCOMPARE(record.value("task_model").toInt(), taskModel);
    QCOMPARE(record.value("work_model").toInt(), 2);
    // The nine fields above and "end_time" make ten, so an extra field would fail here.
    QCOMPARE(record.size(), 10);
    // The end time is UTC (ctest runs this test nine hours east of it), in
    // the pattern "yyyy-MM-dd hh:mm:ss.zzzz": the milliseconds with their
    // trailing zeros, then again without.
    QVERIFY(QDateTime::currentDateTime().offsetFromUtc() != 0);
    // For 120 milliseconds the text ends in ".12012": "120" from the first three letters of the
    // pattern and "12" from the fourth.
    const QString endTime = record.value("end_time").toString();
    // The first 23 characters are the date, the time and three digits of milliseconds. The
    // repeated digits after them are left out, as they would not parse.
    QDateTime ended = QDateTime::fromString(endTime.left(23), "yyyy-MM-dd hh:mm:ss.zzz");
    // fromString() yields local time. Setting the zone keeps the clock reading and declares it to
    // be UTC.
    ended.setTimeZone(QTimeZone::utc());
    QVERIFY2(ended.isValid(), qPrintable(endTime));
    // Formatting the parsed time again checks the repeated digits that were cut off above.
    QCOMPARE(endTime, ended.toString("yyyy-MM-dd hh:mm:ss.zzzz"));
    QVERIFY2(ended >= before.addMSecs(-1) && ended <= QDateTime::currentDateTimeUtc(), qPrintable(endTime));
    QVERIFY(posted.jsonContentType);

    // The stop has reset the job, so stopping again has nothing to file.
    driver.stopTask();
    // Gives a second record time to arrive before the count is compared.
    QTest::qWait(100);
    QCOMPARE(sim.count("POST", "device_work_records"), 1);
}

void tst_CloudWorkRecord::pageArea_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("area");
    QTest::newRow("A4") << 297 << 210 << 62370;
    // A 32-bit product: it wraps as the cutter's own arithmetic does.
    QTest::newRow("wraps negative") << 50000 << 50000 << -1794967296;
    // 70000 * 70000 is 4900000000; less 2^32 = 4294967296 it leaves 605032704. In the row above,
    // 2500000000 is over the signed limit and becomes 2500000000 - 4294967296 = -1794967296.
    QTest::newRow("wraps past 2^32") << 70000 << 70000 << 605032704;
    QTest::newRow("negative times positive") << -3 << 7 << -21;
}

void tst_CloudWorkRecord::pageArea()
{
    QFETCH(int, height);
    QFETCH(int, width);
    QFETCH(int, area);
    ZRCommonInterface driver;
    ensureRecord(&driver, "DEVICE_CLOUD", QJsonObject());
    RecordingCloud cloud;
    driver.setNuvelaCloud(&cloud, Code);
    driver.on_cloud_device_new(200, R"({"id":7})", true);
    finishedJob(&driver);
    // Replaces the sizes from finishedJob(). "path_length" has to stay in, because without it no
    // record is sent.
    setRecord(&driver, "TASK_FILE_INFO", QJsonObject{{"heigth", height}, {"width", width}, {"path_length", 1}});
    driver.device_task_record_to_cloud();
    QCOMPARE(cloud.routes().last(), QString("POST device_work_records"));
    const QJsonObject record = cloud.log()->last().body;
    // The value is compared in 64 bits, so a product that had not wrapped would appear as
    // 2500000000 and fail.
    QCOMPARE(record.value("page_area").toVariant(), QVariant(qint64(area)));
    // The size text keeps the original numbers even where the area wraps.
    QCOMPARE(record.value("page_size").toString(), QStringLiteral("%1x%2").arg(height).arg(width));
}

QTEST_MAIN(tst_CloudWorkRecord)
#include "tst_cloud_work_record.moc"
