// Device registration: the document, the three paths through lookup,
// creation and update, the retry of a silent lookup, and lifetimes.
#include <QtTest>

#include "CloudSimulator.h"
#include "CloudTestSupport.h"

using namespace cloudtest;

// The model number comes from the four characters after the first two: "ab12" read in base 36 is
// 480854. The tail "xyz" has no effect on it, so the full string and the number can be told apart
// in requests.
static const QString Code = QStringLiteral("00ab12xyz");

class tst_CloudRegistration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { directLoopback(); }
    // Qt Test runs init() and cleanup() around each data row as well as each test function, so no
    // row sees requests, devices or overrides from the one before.
    void init();
    void cleanup();

    void modelNumber_data();
    void modelNumber();
    void documentAndFirstRequests();
    void unknownDeviceIsCreatedWithoutUpdate();
    void knownDeviceIsUpdatedWithItsId();
    void silentLookupIsRetriedWithTheSameCode();
    void replyHandlers_data();
    void replyHandlers();
    void newRegistrationStartsFromAFreshDocument();
    void nullClientDoesNothing();
    void deletedClientIsNeverCalled();
    void driverDeletedWhileAnswersArePending();
    void driverDeletedDuringTheRetryWait();
    void lookupRetryWaitsTenSecondsByDefault();
    void driverDeletedByADeviceCloudHandler_data();
    void driverDeletedByADeviceCloudHandler();
    void clientDeletedByADeviceCloudHandler();

private:
    CloudSimulator *m_sim = nullptr;
    NuvelaCloud *m_client = nullptr;
};

void tst_CloudRegistration::init()
{
    m_sim = new CloudSimulator;
    QVERIFY(m_sim->listen());
    // The client gets both bases before a test passes it to a driver, because setNuvelaCloud()
    // sends its first requests at once.
    m_client = new NuvelaCloud;
    m_client->setApiBase(m_sim->apiBase());
    m_client->setWsBase(m_sim->wsBase());
}

void tst_CloudRegistration::cleanup()
{
    // The client goes before the simulator, so that requests still in flight are dropped while
    // their server exists.
    delete m_client;
    delete m_sim;
}

void tst_CloudRegistration::modelNumber_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("number");
    // Base 36 with a=10 and b=11: 10*46656 + 11*1296 + 1*36 + 2 = 480854. The trailing "xyz" is
    // ignored.
    QTest::newRow("00ab12xyz") << "00ab12xyz" << 480854;
    // Upper case must give the same digits as lower case, or one device would map to two models.
    QTest::newRow("upper case") << "00AB12XYZ" << 480854;
    QTest::newRow("exactly four after the prefix") << "00ab12" << 480854;
    // Four digits of value 35 give 36^4 - 1 = 1679615, the top of the range for valid digits.
    QTest::newRow("largest of four") << "00zzzz" << 1679615;
    // Fewer than four characters after the prefix are still read: the single digit c is 12.
    QTest::newRow("three characters") << "00c" << 12;
    // The first two characters are the skipped prefix even when they are all there is. Nothing is
    // left to read, so the result is 0.
    QTest::newRow("two characters") << "ab" << 0;
    QTest::newRow("empty") << "" << 0;
    // A minus is taken as a digit by its distance from '0', which is 45 - 48 = -3. It is not a
    // sign, so "-1" gives -3*36 + 1 = -107.
    QTest::newRow("minus is not rejected") << "00-1" << -3 * 36 + 1;
}

void tst_CloudRegistration::modelNumber()
{
    QFETCH(QString, code);
    QFETCH(int, number);
    QCOMPARE(ZRCommonInterface::device_model_number(code), number);
}

// Without a network: what setNuvelaCloud sends first and what the document holds.
void tst_CloudRegistration::documentAndFirstRequests()
{
    ZRCommonInterface driver; // no "PCB_ID", "FIRMWARE" or "DEVICE_ID"
    // The document is mirrored into this record. It is created first because the test reads it
    // back through property_ptr() below.
    ensureRecord(&driver, "DEVICE_CLOUD", QJsonObject());
    RecordingCloud cloud;
    driver.setNuvelaCloud(&cloud, Code);

    // Records the driver does not have show up as empty strings, so the keys of the document stay
    // the same for every driver.
    const QJsonObject document{{"code", Code}, {"pcb", ""}, {"version", ""},
                               {"device_id", ""}, {"online", true}};
    // The document exists twice, in the driver and in the "DEVICE_CLOUD" record, and the two must
    // agree after each change.
    QCOMPARE(driver.cloud_device(), document);
    QCOMPARE(driver.property_ptr("DEVICE_CLOUD")->value().toJsonObject(), document);
    // Both requests leave in the same call, without one waiting for the answer to the other. Later
    // tests rely on this order when they index the log: 0 is the model request, 1 the lookup.
    QCOMPARE(cloud.routes(), (QStringList{"PATCH device_model", "GET device"}));
    QCOMPARE(cloud.log()->at(0).body, (QJsonObject{{"code", 480854}}));
    QCOMPARE(cloud.log()->at(1).body, (QJsonObject{{"code", Code}}));
    // The same key carries a number for the model and a string for the device. Qt reports
    // isDouble() for whole JSON numbers too.
    QVERIFY(cloud.log()->at(0).body.value("code").isDouble());
    QVERIFY(cloud.log()->at(1).body.value("code").isString());
}

void tst_CloudRegistration::unknownDeviceIsCreatedWithoutUpdate()
{
    auto driver = modelDriver();
    m_sim->setModelId(480854, 31);
    driver->setNuvelaCloud(m_client, Code);

    // The two values come from separate replies, "id" from the creation and "device_model" from
    // the model request. They may arrive in either order, so each gets its own wait.
    QTRY_VERIFY(driver->cloud_device().contains("id"));
    QTRY_VERIFY(driver->cloud_device().contains("device_model"));
    // The copy is taken once both values are in; an earlier one could miss the second.
    const QJsonObject document = driver->cloud_device();
    QCOMPARE(document.value("id").toInt(), m_sim->deviceId(Code));
    QCOMPARE(document.value("device_model").toInt(), 31);
    QCOMPARE(driver->property_ptr("DEVICE_CLOUD")->value().toJsonObject(), document);

    QCOMPARE(m_sim->count("GET", "device"), 1);
    // Creation is a POST to "device_model", not to "device", and it carries the whole document.
    const QList<CloudSimulator::Request> created = m_sim->requests("POST", "device_model");
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first().json().value("code").toString(), Code);
    QCOMPARE(created.first().json().value("online").toBool(), true);
    // A request that must not come can only be shown by waiting. A stray update would reach the
    // simulator within this time.
    QTest::qWait(100);
    QCOMPARE(m_sim->count("PUT", "device"), 0);
}

void tst_CloudRegistration::knownDeviceIsUpdatedWithItsId()
{
    auto driver = modelDriver();
    // These records are set before setNuvelaCloud(), which builds the document from them. The
    // update below sends them back as "pcb", "version" and "device_id".
    setRecord(driver.get(), "PCB_ID", QString("PCB-0042"));
    setRecord(driver.get(), "FIRMWARE", QString("V2.7.1"));
    setRecord(driver.get(), "DEVICE_ID", QString("SN-99"));
    m_sim->addDevice(Code, 7);
    driver->setNuvelaCloud(m_client, Code);

    // The update follows the answer to the lookup, so once it has arrived the id must already be
    // in the document, which is checked below.
    QTRY_COMPARE(m_sim->count("PUT", "device"), 1);
    const QJsonObject update = m_sim->requests("PUT", "device").first().json();
    QCOMPARE(update.value("id").toInt(), 7);
    QCOMPARE(update.value("code").toString(), Code);
    QCOMPARE(update.value("pcb").toString(), QString("PCB-0042"));
    QCOMPARE(update.value("version").toString(), QString("V2.7.1"));
    QCOMPARE(update.value("device_id").toString(), QString("SN-99"));
    QCOMPARE(update.value("online").toBool(), true);
    QCOMPARE(driver->cloud_device().value("id").toInt(), 7);
    QCOMPARE(driver->property_ptr("DEVICE_CLOUD")->value().toJsonObject().value("id").toInt(), 7);
    // A lookup that finds the device must not lead to a creation as well.
    QCOMPARE(m_sim->count("POST", "device_model"), 0);
}

void tst_CloudRegistration::silentLookupIsRetriedWithTheSameCode()
{
    auto driver = modelDriver();
    driver->set_cloud_retry_interval(50);
    m_client->setTimeout(200);
    m_sim->addDevice(Code, 7);
    // Status 0 makes the simulator stay silent, here for the first two lookups; the third is
    // answered normally. Each silent round costs the 200 ms time-out plus the 50 ms wait, so the
    // answer comes after about half a second.
    m_sim->setOverride("GET", "device", 0, 2);
    driver->setNuvelaCloud(m_client, Code);

    QTRY_COMPARE_WITH_TIMEOUT(m_sim->count("PUT", "device"), 1, 5000);
    const QList<CloudSimulator::Request> lookups = m_sim->requests("GET", "device");
    // Two silent lookups and the answered one. More would mean that the retry goes on after an
    // answer, fewer that it gives up.
    QCOMPARE(lookups.size(), 3);
    for (const CloudSimulator::Request &lookup : lookups)
        QCOMPARE(lookup.json(), (QJsonObject{{"code", Code}}));
    QCOMPARE(driver->cloud_device().value("id").toInt(), 7);
}

// The handlers driven directly, with a recording client to see what follows.
void tst_CloudRegistration::replyHandlers_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("key");      // document key the handler may set
    // No expected id is negative, so -1 can stand for a key that must be absent, as distinct from
    // one stored as 0.
    QTest::addColumn<int>("expected");     // its value, -1 for absent
    QTest::addColumn<QStringList>("sent"); // what follows

    const QStringList nothing;
    QTest::newRow("lookup 200") << "get" << 200 << QByteArray(R"({"id":7})") << true << "id" << 7 << QStringList{"PUT device"};
    // For a lookup the status alone decides. A body that is not JSON has no id to offer, which
    // reads as 0, and the update still goes out.
    QTest::newRow("lookup 200 not json") << "get" << 200 << QByteArray("<html>") << true << "id" << 0 << QStringList{"PUT device"};
    // A 404 is the one lookup result here that leads to a creation. Other failures must not, or a
    // service fault would register the device again.
    QTest::newRow("lookup 404") << "get" << 404 << QByteArray() << false << "id" << -1 << QStringList{"POST device_model"};
    QTest::newRow("lookup 500 ends") << "get" << 500 << QByteArray() << false << "id" << -1 << nothing;
    QTest::newRow("model 200") << "model" << 200 << QByteArray(R"({"id":31})") << true << "device_model" << 31 << nothing;
    // QJsonValue::toInt() does not convert strings, so "31" is stored as 0 and not as 31.
    QTest::newRow("model id not a number") << "model" << 200 << QByteArray(R"({"id":"31"})") << true << "device_model" << 0 << nothing;
    QTest::newRow("model 404") << "model" << 404 << QByteArray(R"({"id":31})") << false << "device_model" << -1 << nothing;
    QTest::newRow("creation 200") << "new" << 200 << QByteArray(R"({"id":7})") << true << "id" << 7 << nothing;
    // Status 200 is not enough for this handler: without the success flag the id in the body is
    // ignored.
    QTest::newRow("creation 200 without success") << "new" << 200 << QByteArray(R"({"id":7})") << false << "id" << -1 << nothing;
    QTest::newRow("creation 409") << "new" << 409 << QByteArray(R"({"id":7})") << false << "id" << -1 << nothing;
}

void tst_CloudRegistration::replyHandlers()
{
    QFETCH(QString, handler);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, key);
    QFETCH(int, expected);
    QFETCH(QStringList, sent);

    ZRCommonInterface driver;
    ensureRecord(&driver, "DEVICE_CLOUD", QJsonObject());
    RecordingCloud cloud;
    // Registering gives the handlers a document to work on and a client to send through.
    driver.setNuvelaCloud(&cloud, Code);
    // The two requests of the registration are dropped, so that the log holds just what the
    // handler sends.
    cloud.log()->clear();

    // The lookup handler takes no success flag, so the "ok" column has no effect on the "get"
    // rows.
    if (handler == "get")
        driver.on_cloud_device_get(status, body);
    else if (handler == "model")
        driver.on_cloud_device_model_get(status, body, ok);
    else
        driver.on_cloud_device_new(status, body, ok);

    const QJsonObject document = driver.cloud_device();
    QCOMPARE(document.contains(key), expected != -1);
    // The default of -1 makes a value of the wrong type fail the comparison instead of passing as
    // 0.
    if (expected != -1)
        QCOMPARE(document.value(key).toInt(-1), expected);
    QCOMPARE(driver.property_ptr("DEVICE_CLOUD")->value().toJsonObject(), document);
    QCOMPARE(cloud.routes(), sent);
    // Follow-up requests carry the document as the handler left it. After "lookup 200" the PUT
    // must already hold the id 7, so the id has to be stored before the request is sent.
    for (const RecordingCloud::Call &call : *cloud.log())
        QCOMPARE(call.body, document);
}

void tst_CloudRegistration::newRegistrationStartsFromAFreshDocument()
{
    ZRCommonInterface driver;
    ensureRecord(&driver, "DEVICE_CLOUD", QJsonObject());
    RecordingCloud cloud;
    driver.set_cloud_retry_interval(30);
    driver.setNuvelaCloud(&cloud, "00aaaa");
    // These calls fill the old document with both server-side values, so that the checks below can
    // tell a fresh document from an edited one.
    driver.on_cloud_device_model_get(200, R"({"id":31})", true);
    driver.on_cloud_device_new(200, R"({"id":7})", true);
    driver.on_cloud_device_get(0, {}); // a retry of the old code is now pending

    driver.setNuvelaCloud(&cloud, "00bbbb");
    // The id belongs to the old code. If it were kept, the new device would be reported under id
    // 7.
    QVERIFY(!driver.cloud_device().contains("id"));
    QVERIFY(!driver.cloud_device().contains("device_model"));
    QCOMPARE(driver.property_ptr("DEVICE_CLOUD")->value().toJsonObject().value("code").toString(),
             QString("00bbbb"));
    // More than three times the 30 ms interval, enough for a leftover retry to show in the log.
    QTest::qWait(100);
    // One lookup per registration: the earlier registration's retry is gone.
    QCOMPARE(cloud.routes().count("GET device"), 2);
    // The lookup is the second request of a registration, so it is last in the log unless a late
    // retry for "00aaaa" follows it.
    QCOMPARE(cloud.log()->last().body, (QJsonObject{{"code", "00bbbb"}}));
}

void tst_CloudRegistration::nullClientDoesNothing()
{
    auto driver = modelDriver();
    driver->setNuvelaCloud(nullptr, Code);
    // Without a client no document is built at all, not even one holding just the code.
    QVERIFY(driver->cloud_device().isEmpty());
    QCOMPARE(driver->property_ptr("DEVICE_CLOUD")->value().toJsonObject(), QJsonObject());
    driver->on_cloud_device_get(404, {}); // nothing to send through
    QTest::qWait(50);
    QVERIFY(m_sim->requests().isEmpty());
}

void tst_CloudRegistration::deletedClientIsNeverCalled()
{
    ZRCommonInterface driver;
    addCloudRecords(&driver);
    // Together with the id given below, these records meet the conditions for a work record. The
    // missing client is then the only thing that can stop device_task_record_to_cloud().
    cloudtest::setRecord(&driver, "TASK", QJsonObject{{"TaskCopies", 2}, {"Finished", 1}});
    cloudtest::setRecord(&driver, "TASK_FILE_INFO", QJsonObject{{"path_length", 10}});
    cloudtest::setRecord(&driver, "TASK_START_TIME", QDateTime::currentDateTime());
    driver.set_cloud_retry_interval(20);

    auto *cloud = new RecordingCloud;
    // The log is held separately because it is still read after the client that filled it has been
    // deleted.
    const RecordingCloud::Log log = cloud->log();
    driver.setNuvelaCloud(cloud, Code);
    driver.on_cloud_device_new(200, R"({"id":7})", true);
    driver.on_cloud_device_get(0, {});
    // Taken after the registration requests and before the delete, so any growth later means a
    // call to the deleted client.
    const qsizetype before = log->size();
    delete cloud;

    QTest::qWait(80); // the retry fires into a missing client
    // Each of these calls would send or open something if the client were alive: an update, a
    // creation, a work record, a channel.
    driver.on_cloud_device_get(200, R"({"id":7})");
    driver.on_cloud_device_get(404, {});
    driver.device_task_record_to_cloud();
    driver.connect_websocket();
    driver.cloud_device_workrecord({});
    QCOMPARE(log->size(), before);
}

void tst_CloudRegistration::driverDeletedWhileAnswersArePending()
{
    // The delay leaves a window in which both requests have arrived and neither has been answered.
    // The driver is deleted inside it.
    m_sim->setDelay(100);
    QSignalSpy answered(m_sim, &CloudSimulator::answered);
    // release() hands the driver to the test, which has to delete it at an exact point.
    auto *driver = modelDriver().release();
    driver->setNuvelaCloud(m_client, Code);
    QTRY_COMPARE(m_sim->requests().size(), 2);
    delete driver;
    QTRY_COMPARE(answered.count(), 2);
    QTest::qWait(50); // the callbacks run against a deleted driver and must do nothing
    // The code is unknown to the simulator, so a living driver would have met the 404 with a
    // creation as third request.
    QCOMPARE(m_sim->requests().size(), 2);
}

void tst_CloudRegistration::driverDeletedDuringTheRetryWait()
{
    auto *cloud = new RecordingCloud;
    const RecordingCloud::Log log = cloud->log();
    auto *driver = new ZRCommonInterface;
    driver->set_cloud_retry_interval(30);
    driver->setNuvelaCloud(cloud, Code);
    // Entry 1 is the lookup. Its callback is copied so that it can be called by hand after the
    // driver is gone.
    const NuvelaCloud::Callback lookupAnswer = log->at(1).callback;
    driver->on_cloud_device_get(0, {});
    delete driver;

    QTest::qWait(100);
    QCOMPARE(log->size(), 2); // no retry went out
    // The reply is null here, so the callback has to notice the missing driver before it looks at
    // the reply.
    lookupAnswer(nullptr, false); // a late answer finds the driver gone
    QCOMPARE(log->size(), 2);
    delete cloud;
}

void tst_CloudRegistration::lookupRetryWaitsTenSecondsByDefault()
{
    ZRCommonInterface driver;
    QCOMPARE(driver.cloud_retry_interval(), 10000);
    RecordingCloud cloud;
    driver.setNuvelaCloud(&cloud, Code);
    driver.on_cloud_device_get(0, {});
    // The wait is a timer of the driver's own.
    const QList<QTimer *> timers = driver.findChildren<QTimer *>();
    // findChildren() searches the whole tree below the driver. Being a child, the timer is
    // destroyed with the driver, which is what ends a pending retry.
    QCOMPARE(timers.size(), 1);
    QVERIFY(timers.first()->isActive() && timers.first()->isSingleShot());
    QCOMPARE(timers.first()->interval(), 10000);
    // Allows a second for slow machines while still showing that the wait has only just begun.
    QVERIFY(timers.first()->remainingTime() > 9000);
}

void tst_CloudRegistration::driverDeletedByADeviceCloudHandler_data()
{
    QTest::addColumn<bool>("inSetNuvelaCloud");
    QTest::newRow("setNuvelaCloud writes the new document") << true;
    QTest::newRow("a lookup answered 200 writes the id") << false;
}

// A host that drops the driver when "DEVICE_CLOUD" changes: nothing is sent
// for the deleted driver and nothing freed is touched.
void tst_CloudRegistration::driverDeletedByADeviceCloudHandler()
{
    QFETCH(bool, inSetNuvelaCloud);
    m_sim->addDevice(Code, 7);
    auto *driver = modelDriver().release();
    // The guard turns null when the driver is deleted. The test must go through it from then on,
    // since the plain pointer dangles.
    QPointer<ZRCommonInterface> guard(driver);
    ZRDeviceProperty *mirror = driver->property_ptr("DEVICE_CLOUD");
    // Deleting through the guard makes a second signal harmless, because deleting null does
    // nothing.
    const auto drop = [&guard] { delete guard.data(); };
    if (inSetNuvelaCloud) {
        // Sender and context live in one thread, so the handler runs inside the emit and the
        // driver is destroyed while setNuvelaCloud() is still on the stack.
        connect(mirror, &ZRDeviceProperty::valueChanged, m_sim, drop);
    } else {
        // The record changes twice, first with the new document and then with the id. The check
        // lets the first change pass, so that the driver dies in the middle of handling the lookup
        // answer.
        connect(mirror, &ZRDeviceProperty::valueChanged, m_sim, [&guard, drop] {
            if (guard && guard->cloud_device().contains("id"))
                drop();
        });
    }
    driver->setNuvelaCloud(m_client, Code);
    if (inSetNuvelaCloud) {
        // No event loop has run yet: the deletion has to have happened within the call itself.
        QVERIFY(guard.isNull());
        QTest::qWait(100);
        QVERIFY(m_sim->requests().isEmpty());
        QVERIFY(m_sim->channels().isEmpty());
    } else {
        QTRY_VERIFY(guard.isNull());
        QTest::qWait(100);
        // The lookup went out while the driver was alive. The update would follow the write of the
        // id, the very step at which the driver was deleted.
        QCOMPARE(m_sim->count("GET", "device"), 1);
        QCOMPARE(m_sim->count("PUT", "device"), 0);
    }
}

// A host that deletes the client from a handler reached from a reply: the
// driver never calls the deleted client.
void tst_CloudRegistration::clientDeletedByADeviceCloudHandler()
{
    ZRCommonInterface driver;
    addCloudRecords(&driver);
    auto *cloud = new RecordingCloud;
    const RecordingCloud::Log log = cloud->log();
    // Registration comes before the connect below. Otherwise its own write of the document would
    // delete the client too early.
    driver.setNuvelaCloud(cloud, Code);
    QPointer<RecordingCloud> client(cloud);
    connect(driver.property_ptr("DEVICE_CLOUD"), &ZRDeviceProperty::valueChanged, this,
            [&client] { delete client.data(); });
    const qsizetype before = log->size();
    // Storing the id changes the record, the handler deletes the client, and control returns to a
    // driver that was about to send its update.
    driver.on_cloud_device_get(200, R"({"id":7})");
    QVERIFY(client.isNull());
    QCOMPARE(log->size(), before); // no PUT to the deleted client
    // Losing the client does not undo the write that caused it.
    QCOMPARE(driver.cloud_device().value("id").toInt(), 7);
}

// The class is declared in a source file, so its moc output has to be included at the end, after
// the declaration.
QTEST_MAIN(tst_CloudRegistration)
#include "tst_cloud_registration.moc"
