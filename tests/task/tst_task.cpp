// Job start and stop, jog moves and progress decoding of the driver.
#include <QtTest>
#include <QJsonDocument>

#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRVLT6150MAXCam.h"

using T = ZRDeviceInterface;

// A driver that keeps every frame handed to sendCMD instead of sending it.
template <class Driver>
class Recording : public Driver
{
public:
    // The driver sends through this virtual method, so overriding it catches the frames of
    // startTask and move without any link being open.
    void sendCMD(QByteArray frame) override
    {
        frames.append(frame);
        // The frames list dies with the driver. The sink lets a test still see what was sent when
        // the driver is deleted in the middle of a call.
        if (sink)
            sink->append(frame);
    }
    QList<QByteArray> frames;
    QList<QByteArray> *sink = nullptr; // outlives the driver
};
using ModelDriver = Recording<ZRVLT6150MAXCam>;
using SharedDriver = Recording<ZRCommonInterface>;

// Adds only the start and end bytes; the length at the front is part of the argument. That length
// counts the whole frame: "15;CMD;NUM:3;" has 13 characters, and the two framing bytes make 15.
static QByteArray framed(const QByteArray &inner)
{
    return '\x02' + inner + '\x03';
}

// The one code serves for both code arguments of init. The record is stored in the driver under
// its key and also returned, so a test can watch it directly.
static ZRDeviceProperty *addRecord(T *driver, const char *key, const QVariant &value, int code,
                                   T::ZRDeviceCMDType type, int len = 1)
{
    auto *record = new ZRDeviceProperty;
    record->init(value, QString::fromLatin1(key), QString(""), code, code, len, type, {});
    driver->store_record(key, record);
    return record;
}

// The catalogue's job and jog records, with the values a host left in them.
static void addJobRecords(ZRCommonInterface *driver, int mode, bool withPlt = true,
                          const QString &job = QStringLiteral("IN;PU0,0;"))
{
    // These two calls create the records that the lines below write to. The pointers are used
    // unchecked, so the calls have to come first.
    driver->init157(driver);
    driver->move_157(driver);
    driver->property_ptr("TASK_MODE")->setValue(mode);
    // The two counts differ on purpose, so a frame shows which record its number came from.
    driver->property_ptr("QRCODE_COPIES")->setValue(2);
    driver->property_ptr("TASK_COPIES")->setValue(3);
    driver->setPlt(job);
    if (!withPlt) {
        // Deleting the record alone would leave a dangling pointer in the driver's property.
        // Setting an invalid QVariant removes that dynamic property too, and property_ptr then
        // finds nothing.
        delete driver->property_ptr("TASK_PLT");
        driver->setProperty("TASK_PLT", QVariant());
    }
}

static QJsonObject taskValue(T *driver)
{
    ZRDeviceProperty *task = driver->property_ptr("TASK");
    // A missing TASK record reads as an empty object, so a report that was ignored can be compared
    // in the same way as a decoded one.
    return task ? task->value().toJsonObject() : QJsonObject();
}

class tst_Task : public QObject
{
    Q_OBJECT
private slots:
    void startTaskFrames_data();
    void startTaskFrames();
    void startTimeCreatedOnceAndRegistered();
    void move_data();
    void move();
    void moveSkipsMissingAxis();
    void moveAndStopAfterHostDeletesDriver();
    void decodeTask_data();
    void decodeTask();
    void decodeTaskKeepsOtherKeysAndReusesRecord();
    void decodeTaskTreatsNonObjectAsEmpty();
    void repeatedReportStillNotifiesHost();
    void manyReportsKeepOneWholeDocument();
    void stopTaskResetsJobAndKeepsOtherKeys();
    void stopTaskBeforeAnyReport();
};

void tst_Task::startTaskFrames_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("withPlt");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<bool>("startTimeRecorded");
    QTest::addColumn<QString>("job");

    // The 3 comes from TASK_COPIES. The job follows in a frame of its own: "18;PLT;IN;PU0,0;" is
    // 16 characters plus the two framing bytes.
    QTest::newRow("mode 0: copies, then the job file")
        << 0 << true
        << QList<QByteArray>{framed("15;CMD;NUM:3;"), framed("18;PLT;IN;PU0,0;")} << true << "IN;PU0,0;";
    // The 2 after code 54 comes from QRCODE_COPIES; neither the job nor TASK_COPIES is sent in
    // this mode.
    QTest::newRow("mode 1: QR-code copies only")
        << 1 << true << QList<QByteArray>{framed("15;CCMD;54,2;")} << true << "IN;PU0,0;";
    QTest::newRow("mode 2: nothing sent") << 2 << true << QList<QByteArray>{} << true << "IN;PU0,0;";
    QTest::newRow("mode 0 without TASK_PLT: copies, no start time")
        << 0 << false << QList<QByteArray>{framed("15;CMD;NUM:3;")} << false << "IN;PU0,0;";
    // An LB label ended by ETX, as HPGL ends labels unless DT changes it.
    QTest::newRow("mode 0, a job holding ETX: nothing sent, no start time")
        << 0 << true << QList<QByteArray>{} << false << "IN;LBBOX\x03;PU0,0;";
}

void tst_Task::startTaskFrames()
{
    QFETCH(int, mode);
    QFETCH(bool, withPlt);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(bool, startTimeRecorded);
    QFETCH(QString, job);

    ModelDriver driver;
    addJobRecords(&driver, mode, withPlt, job);
    // Has to be announced before the call. QTest also fails the test if the message never comes,
    // so this checks that startTask logs the mode.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QString("ZRCommonInterface::startTask %1").arg(mode)));
    const QDateTime before = QDateTime::currentDateTime();
    driver.startTask();

    // Compares the whole list, so for the job holding ETX it also shows that no copies frame went
    // out ahead of the refusal.
    QCOMPARE(driver.frames, frames);
    ZRDeviceProperty *started = driver.property_ptr("TASK_START_TIME");
    QCOMPARE(started != nullptr, startTimeRecorded);
    if (started) {
        QVERIFY(started->value().toDateTime() >= before);
        QCOMPARE(started->cmd_type(), T::UnCMD);
        // The start time is kept for the host only: the record yields no bytes for reading or for
        // writing, so it cannot turn into a command.
        QVERIFY(started->get_cmd_bytes().isEmpty() && started->set_cmd_bytes().isEmpty());
    }
}

void tst_Task::startTimeCreatedOnceAndRegistered()
{
    ModelDriver driver;
    // Mode 2 records the start time without sending anything, which is all this test needs.
    addJobRecords(&driver, 2);
    driver.startTask();
    ZRDeviceProperty *first = driver.property_ptr("TASK_START_TIME");
    QVERIFY(first);
    QCOMPARE(driver.dynamicPropertyNames().last(), QByteArray("TASK_START_TIME"));

    driver.stopTask();
    // Stopping blanks the value but keeps the record, so a host can hold on to the pointer and its
    // connections between jobs.
    QVERIFY(!first->value().toDateTime().isValid());
    driver.startTask();
    QCOMPARE(driver.property_ptr("TASK_START_TIME"), first);
    QVERIFY(first->value().toDateTime().isValid());
    // A second start must fill the existing record, not register the key again.
    QCOMPARE(driver.dynamicPropertyNames().count("TASK_START_TIME"), 1);
}

void tst_Task::move_data()
{
    QTest::addColumn<bool>("model");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QList<QByteArray>>("frames");

    // The sign travels in the top bit of a 16-bit word: 100 means forward, and 32768 + 100 = 32868
    // means backward. Only the sign of the argument counts, so 1 and 5 both give 100, while 0
    // gives 0.
    const QByteArray x100 = framed("19;CMD;SET82:100;"), x32868 = framed("21;CMD;SET82:32868;"),
                     x0 = framed("17;CMD;SET82:0;");
    const QByteArray y100 = framed("19;CMD;SET83:100;"), y32868 = framed("21;CMD;SET83:32868;"),
                     y0 = framed("17;CMD;SET83:0;");
    QTest::newRow("model move(1, 0)") << true << 1 << 0 << QList<QByteArray>{x100, y0};
    QTest::newRow("model move(-1, 0)") << true << -1 << 0 << QList<QByteArray>{x32868, y0};
    QTest::newRow("model move(5, -3)") << true << 5 << -3 << QList<QByteArray>{x100, y32868};
    QTest::newRow("model move(0, 0)") << true << 0 << 0 << QList<QByteArray>{x0, y0};
    // The first argument is X for both drivers, but the shared one sends the Y frame first and the
    // model driver the X frame. The order is part of what these rows fix.
    QTest::newRow("shared move(5, -3)") << false << 5 << -3 << QList<QByteArray>{y32868, x100};
    QTest::newRow("shared move(-1, 1)") << false << -1 << 1 << QList<QByteArray>{y100, x32868};
    QTest::newRow("shared move(0, 0)") << false << 0 << 0 << QList<QByteArray>{y0, x0};
}

void tst_Task::move()
{
    QFETCH(bool, model);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QList<QByteArray>, frames);

    ModelDriver modelDriver;
    SharedDriver sharedDriver;
    // The call goes through the base pointer, so the driver's own move must be reached by virtual
    // dispatch.
    ZRCommonInterface *driver = model ? static_cast<ZRCommonInterface *>(&modelDriver) : &sharedDriver;
    addJobRecords(driver, 0);
    // The same call twice: the second finds nothing to change and still sends.
    driver->move(first, second);
    driver->move(first, second);
    const QList<QByteArray> sent = model ? modelDriver.frames : sharedDriver.frames;
    // Both calls must send both frames. If a frame depended on the value having changed, the
    // second half would be missing.
    QCOMPARE(sent, frames + frames);
}

void tst_Task::moveSkipsMissingAxis()
{
    // Each driver here lacks the axis it would send first, X for the model and Y for the shared
    // one. A missing record must therefore not stop the other axis from being sent.
    ModelDriver model;
    addRecord(&model, "MOVE_Y", 0, 83, T::CMD);
    model.move(1, -1);
    QCOMPARE(model.frames, QList<QByteArray>{framed("21;CMD;SET83:32868;")});

    SharedDriver shared;
    addRecord(&shared, "MOVE_X", 0, 82, T::CMD);
    shared.move(1, -1);
    QCOMPARE(shared.frames, QList<QByteArray>{framed("19;CMD;SET82:100;")});
}

// A host that deletes the driver from a valueChanged handler gets nothing
// more from the deleted object.
void tst_Task::moveAndStopAfterHostDeletesDriver()
{
    QList<QByteArray> sent;
    auto *driver = new ModelDriver;
    driver->sink = &sent;
    addJobRecords(driver, 0);
    // The spy is a separate object and keeps its count after the driver is gone, so it can be read
    // safely below.
    QSignalSpy gone(driver, &QObject::destroyed);
    // MOVE_X goes from 0 to 100 in the move below, which fires this handler and deletes the driver
    // while its own method is still running.
    connect(driver->property_ptr("MOVE_X"), &ZRDeviceProperty::valueChanged, driver, [driver] { delete driver; });
    driver->move(1, 1);
    QCOMPARE(gone.count(), 1);
    // The model driver handles X first, so it is deleted before the first frame. Neither the X
    // frame nor the Y frame may follow.
    QVERIFY(sent.isEmpty());

    auto *stopping = new ModelDriver;
    addJobRecords(stopping, 2);
    stopping->startTask();
    // Creates the TASK record, so stopTask has both the job and the start time to reset when the
    // driver disappears.
    stopping->decode_task("66,1,a,1,0,10,a,b,c");
    QSignalSpy stoppedGone(stopping, &QObject::destroyed);
    // Connected only after startTask, because setting the start time there would already have
    // deleted the driver.
    connect(stopping->property_ptr("TASK_START_TIME"), &ZRDeviceProperty::valueChanged, stopping,
            [stopping] { delete stopping; });
    stopping->stopTask();
    QCOMPARE(stoppedGone.count(), 1);
}

void tst_Task::decodeTask_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<QJsonObject>("job");

    // Builds the expected document from the five fields that follow the leading 66; the last three
    // fields of a report leave no trace in it.
    auto job = [](int status, const QString &file, int copies, int finished, int percent) {
        return QJsonObject{{"Status", status}, {"FileName", file}, {"TaskCopies", copies},
                           {"Finished", finished}, {"Percent", percent}};
    };
    QTest::newRow("nine fields, 30.5 percent") << "66,0,job.plt,10,3,30.5,a,b,c" << true
                                               << job(0, "job.plt", 10, 3, 30);
    // The percentage is cut and not rounded, so 99.9 stays at 99 and a job does not look finished
    // too early.
    QTest::newRow("99.9 percent truncates") << "66,2,box.plt,1,0,99.9,,," << true
                                            << job(2, "box.plt", 1, 0, 99);
    QTest::newRow("-0.5 percent truncates toward zero") << "66,1,a,2,1,-0.5,a,b,c" << true
                                                       << job(1, "a", 2, 1, 0);
    QTest::newRow("fields that are no numbers read as 0") << "66,x,f,two,?,abc,a,b,c" << true
                                                          << job(0, "f", 0, 0, 0);
    // Converting a double outside the range of int is undefined in C++, so such a value has to be
    // caught before the conversion; the result is 0.
    QTest::newRow("percent beyond int reads as 0") << "66,1,f,1,1,1e30,a,b,c" << true
                                                   << job(1, "f", 1, 1, 0);
    // The text is split at every comma. "my" becomes the file name, "job.plt" is read as the
    // copies and gives 0, 10 lands in Finished and 3 in Percent.
    QTest::newRow("comma in the file name shifts the fields")
        << "66,0,my,job.plt,10,3,30.5,a,b,c" << true << job(0, "my", 0, 10, 3);
    // A report needs at least nine fields. A shorter one changes no record and sends no message.
    QTest::newRow("eight fields are ignored") << "66,0,job.plt,10,3,30.5,a,b" << false
                                              << QJsonObject();
}

void tst_Task::decodeTask()
{
    QFETCH(QString, text);
    QFETCH(bool, decoded);
    QFETCH(QJsonObject, job);

    ModelDriver driver;
    QSignalSpy messages(&driver, &T::message);
    driver.decode_task(text);

    QCOMPARE(taskValue(&driver), job);
    if (decoded) {
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).value<T::ZRDeviceMessage>(), T::DevTasK);
        // The host gets the report as it came, so it can read the fields that the TASK document
        // leaves out.
        QCOMPARE(messages.at(0).at(1).toString(), text);
    } else {
        QCOMPARE(messages.count(), 0);
    }
}

void tst_Task::decodeTaskKeepsOtherKeysAndReusesRecord()
{
    ModelDriver driver;
    driver.decode_task("66,0,job.plt,10,3,30.5,a,b,c");
    ZRDeviceProperty *task = driver.property_ptr("TASK");
    QVERIFY(task);
    QCOMPARE(task->label(), QCoreApplication::translate("ZRCommonInterface", "当前任务"));
    QCOMPARE(task->cmd_type(), T::UnCMD);

    // toJsonObject() returns a copy, so the extra key reaches the record only through setValue.
    QJsonObject withHostKey = task->value().toJsonObject();
    withHostKey.insert("Preview", "host");
    task->setValue(withHostKey);
    driver.decode_task("66,0,job.plt,10,4,40,a,b,c");
    QCOMPARE(driver.property_ptr("TASK"), task);
    QCOMPARE(task->value().toJsonObject().value("Preview").toString(), QString("host"));
    QCOMPARE(task->value().toJsonObject().value("Finished").toInt(), 4);
    QCOMPARE(task->value().toJsonObject().value("Percent").toInt(), 40);
}

void tst_Task::decodeTaskTreatsNonObjectAsEmpty()
{
    ModelDriver driver;
    // The key is already taken by a plain string before the first report, as a host might have
    // left it. Decoding must replace the value inside this same record.
    ZRDeviceProperty *task = addRecord(&driver, "TASK", QString("not a job"), 0, T::UnCMD, 0);
    driver.decode_task("66,1,cut.plt,2,1,50,a,b,c");
    QCOMPARE(task->value().metaType().id(), QMetaType::QJsonObject);
    QCOMPARE(task->value().toJsonObject(),
             (QJsonObject{{"Status", 1}, {"FileName", "cut.plt"}, {"TaskCopies", 2},
                          {"Finished", 1}, {"Percent", 50}}));
}

void tst_Task::repeatedReportStillNotifiesHost()
{
    ModelDriver driver;
    driver.decode_task("66,0,job.plt,10,3,30.5,a,b,c");
    ZRDeviceProperty *task = driver.property_ptr("TASK");
    QSignalSpy changes(task, &ZRDeviceProperty::valueChanged);
    QSignalSpy messages(&driver, &T::message);
    // 30.9 truncates to 30 just like 30.5, and the three changed fields are not stored, so the
    // document stays equal. The record stays silent, yet the message still tells the host that a
    // report came in.
    driver.decode_task("66,0,job.plt,10,3,30.9,x,y,z"); // same five values
    QCOMPARE(changes.count(), 0);
    QCOMPARE(messages.count(), 1);
}

// Report after report the document is rebuilt from its keys: the host's
// own key stays, the report's keys hold the last report.
void tst_Task::manyReportsKeepOneWholeDocument()
{
    ModelDriver driver;
    driver.decode_task("66,0,first.plt,10,0,0,a,b,c");
    ZRDeviceProperty *task = driver.property_ptr("TASK");
    QJsonObject withHostKey = task->value().toJsonObject();
    withHostKey.insert("Owner", "host");
    task->setValue(withHostKey);
    for (int i = 1; i <= 2000; ++i)
        driver.decode_task(QStringLiteral("66,1,job-%1.plt,10,%2,%3,a,b,c").arg(i).arg(i % 10).arg(i % 100));
    // Follows from the last round, i = 2000: both 2000 % 10 and 2000 % 100 are 0, so Finished and
    // Percent end at 0.
    const QJsonObject expected{{"Status", 1}, {"FileName", "job-2000.plt"}, {"TaskCopies", 10},
                               {"Finished", 0}, {"Percent", 0}, {"Owner", "host"}};
    QCOMPARE(task->value().toJsonObject(), expected);
    // The written form is compared too, so leftovers from 2000 rebuilds would show in the text a
    // host might save or send.
    QCOMPARE(QJsonDocument(task->value().toJsonObject()).toJson(QJsonDocument::Compact),
             QJsonDocument(expected).toJson(QJsonDocument::Compact));
}

void tst_Task::stopTaskResetsJobAndKeepsOtherKeys()
{
    ModelDriver driver;
    addJobRecords(&driver, 0);
    driver.startTask();
    driver.decode_task("66,2,job.plt,10,3,30,a,b,c");
    ZRDeviceProperty *task = driver.property_ptr("TASK");
    QJsonObject withHostKey = task->value().toJsonObject();
    withHostKey.insert("Owner", "host");
    task->setValue(withHostKey);
    // Drops the frames of startTask, so the check at the end sees only what stopTask sends.
    driver.frames.clear();

    driver.stopTask();
    // Stopping resets just the five report keys, with Percent going to 100 and not 0, and leaves
    // the host's own key alone.
    QCOMPARE(task->value().toJsonObject(),
             (QJsonObject{{"Status", 0}, {"FileName", ""}, {"TaskCopies", 0}, {"Finished", 0},
                          {"Percent", 100}, {"Owner", "host"}}));
    QVERIFY(!driver.property_ptr("TASK_START_TIME")->value().toDateTime().isValid());
    QVERIFY(driver.frames.isEmpty()); // stopping on the driver's side tells the cutter nothing
}

void tst_Task::stopTaskBeforeAnyReport()
{
    ModelDriver driver;
    addJobRecords(&driver, 2);
    driver.startTask();
    driver.stopTask();
    // Without a report there is no TASK record, and stopTask must not create one; the start time
    // is cleared all the same.
    QVERIFY(!driver.property_ptr("TASK"));
    QVERIFY(!driver.property_ptr("TASK_START_TIME")->value().toDateTime().isValid());
}

QTEST_MAIN(tst_Task)
#include "tst_task.moc"
