// Replies handed to records by kind and code, by the common and the model handler.
#include <QtTest>

#include "LinkFixture.h"
#include "ZRVLT6150MAXCam.h"

using namespace linktest;

// Lets the enum be taken out of the QVariant in which QSignalSpy keeps a signal argument.
Q_DECLARE_METATYPE(ZRDeviceInterface::ZRDeviceMessage)

namespace {
// A small catalogue with the shapes the dispatch has to tell apart.
void addRecords(ZRDeviceInterface *driver)
{
    // The order of these calls matters, because the first record holding a code gets the reply. So
    // do the types of the start values: 0u and 0 lead to different expected types in the tests.
    addRecord(driver, "SP1_SPEED", 0u, 1, 1, 1, T::CMD);
    addRecord(driver, "SP1_PRESSURE", 0u, 2, 2, 1, T::CMD);
    // Same code as SP1_SPEED, registered later: never reached.
    addRecord(driver, "SP1_SHADOW", 0u, 1, 1, 1, T::CMD);
    addRecord(driver, "CAMERA_OFFSET_X", 0u, 11, 11, 3, T::CMD);
    addRecord(driver, "WORK_MODE", 0u, 27, 27, 1, T::CMD);
    // Starts at 2 rather than 0, so a record left alone can be told from one that was cleared.
    addRecord(driver, "TASK_STOP", 2, 125, 125, 1, T::CMD);
    addRecord(driver, "HEARTBEAT", 2, 1010, 1010, 1, T::CCMD);
    addRecord(driver, "QRCODE_COPIES", 1, 54, 54, 1, T::CCMD);
    addRecord(driver, "QRCODE_FILE", QString(""), 55, 55, 1, T::CCMD);
    // Read and write codes differ here: a reply under 69 carries a value, one under 68 answers a
    // write.
    addRecord(driver, "PLATFORM_OFFSET", 0u, 69, 68, 1, T::CCMD);
    // The get code 0 leaves this record with a write code alone, so a reply under 67 can be taken
    // as an answer.
    addRecord(driver, "FACTORY_SET", 0, 0, 67, 1, T::CCMD);
    // The parameter "1" is echoed in replies ahead of the value. Starting at 9 makes a dropped
    // reply visible.
    addRecord(driver, "WITH_PARAM", 9, 33, 33, 1, T::CCMD, {"1"});
}

QByteArray wire(const QByteArray &text)
{
    // The text is cut at its first semicolon, which must be there: "CMD;GET1:80;" becomes the word
    // CMD and the payload "GET1:80;".
    const qsizetype semicolon = text.indexOf(';');
    return frame(QString::fromLatin1(text.left(semicolon)), QString::fromLatin1(text.mid(semicolon + 1)));
}
} // namespace

// Checks which record, signal or message a reply ends up at. Except for segments, which calls the
// segment parser directly, the tests fill a fresh driver with the small catalogue, pass framed
// replies to slot_usb_read and look at the outcome as soon as it returns. The dispatch therefore
// has to finish inside that call, with no event loop running. Several frames may be joined in one
// read and are expected to be handled in order.
class tst_Dispatch : public QObject
{
    Q_OBJECT
private slots:
    void replyUpdatesRecord_data();
    void replyUpdatesRecord();
    void writeAnswers_data();
    void writeAnswers();
    void qrcodeReplies_data();
    void qrcodeReplies();
    void progressRepeatsAreSuppressed();
    void hostKeysArePassedOver();
    void recordsAddedOrReplacedAfterReplies();
    void recordInitialisedWithOtherCodes();
    void driverDeletedByAHandler_data();
    void driverDeletedByAHandler();
    void segments_data();
    void segments();
};

void tst_Dispatch::replyUpdatesRecord_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("CMD;GET1:80;") << QByteArray("CMD;GET1:80;") << QByteArray("SP1_SPEED") << QVariant(80u);
    // The first segment is the low word and the second the high word: 300 + 40 * 65536 = 2621740.
    // The combined value is expected as an int, while a single segment keeps the record's unsigned
    // type.
    QTest::newRow("two segments go to the first code's record")
            << QByteArray("CMD;GET1:300;2:40;") << QByteArray("SP1_SPEED") << QVariant(300 + 40 * 65536);
    // Here 2 numbers the second word of the value, so the record that owns code 2 must stay at 0.
    QTest::newRow("later segment codes are not dispatched")
            << QByteArray("CMD;GET1:300;2:40;") << QByteArray("SP1_PRESSURE") << QVariant(0u);
    QTest::newRow("first record of a code wins")
            << QByteArray("CMD;GET1:80;") << QByteArray("SP1_SHADOW") << QVariant(0u);
    // 65036 + 65535 * 65536 is 4294966796, which is -500 as a signed 32-bit number. The third word
    // does not enter into the result.
    QTest::newRow("CAMERA_OFFSET_X -500")
            << QByteArray("CMD;GET11:65036;12:65535;13:0;") << QByteArray("CAMERA_OFFSET_X") << QVariant(-500);
    // WORK_MODE does hold code 27, so its unchanged value shows that the handler leaves this code
    // out, not that the lookup failed.
    QTest::newRow("code 27 updates nothing") << QByteArray("CMD;GET27:2;") << QByteArray("WORK_MODE") << QVariant(0u);
    QTest::newRow("code 125 updates nothing") << QByteArray("CMD;SET125:5;") << QByteArray("TASK_STOP") << QVariant(2);
    // With three fields the order is code, result, value; a result of 0 lets the value through.
    QTest::newRow("CCMD;1010,0,5;") << QByteArray("CCMD;1010,0,5;") << QByteArray("HEARTBEAT") << QVariant(5);
    // The result 3 keeps the 5 from being stored, and the record stays at its start value 2.
    QTest::newRow("CCMD;1010,3,5; nonzero result") << QByteArray("CCMD;1010,3,5;") << QByteArray("HEARTBEAT")
                                                   << QVariant(2);
    // With two fields there is no result, and the second field is the value itself.
    QTest::newRow("CCMD;1010,7; two fields read") << QByteArray("CCMD;1010,7;") << QByteArray("HEARTBEAT")
                                                  << QVariant(7);
    QTest::newRow("CCMD;69,0,200; read under the get code")
            << QByteArray("CCMD;69,0,200;") << QByteArray("PLATFORM_OFFSET") << QVariant(200u);
    QTest::newRow("CCMD;69,150; two fields") << QByteArray("CCMD;69,150;") << QByteArray("PLATFORM_OFFSET")
                                             << QVariant(150u);
    QTest::newRow("CCMD;54,0,3; write echo") << QByteArray("CCMD;54,0,3;") << QByteArray("QRCODE_COPIES")
                                             << QVariant(3);
    // The fields are code 33, result 0, the echoed parameter 1 and the value 35.
    QTest::newRow("parameter echoed, value follows")
            << QByteArray("CCMD;33,0,1,35;") << QByteArray("WITH_PARAM") << QVariant(35);
    QTest::newRow("parameter reply ending in 0 is dropped")
            << QByteArray("CCMD;33,0,1,0;") << QByteArray("WITH_PARAM") << QVariant(9);
    // Without the echoed parameter the reply is one field short, so 35 must not be taken as the
    // value.
    QTest::newRow("parameter reply of the wrong size")
            << QByteArray("CCMD;33,0,35;") << QByteArray("WITH_PARAM") << QVariant(9);
    QTest::newRow("other command word") << QByteArray("XCMD;GET1:80;") << QByteArray("SP1_SPEED") << QVariant(0u);
    // The payload is empty, so there is no segment to decode and the handler has to return without
    // a change.
    QTest::newRow("CMD without segment") << QByteArray("CMD;") << QByteArray("SP1_SPEED") << QVariant(0u);
}

void tst_Dispatch::replyUpdatesRecord()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, key);
    QFETCH(QVariant, expected);

    ZRVLT6150MAXCam driver;
    addRecords(&driver);
    driver.slot_usb_read(wire(reply));
    const QVariant value = valueOf(&driver, key.constData());
    // The types are compared separately because QVariant treats equal numbers of different types
    // as equal: 80 and 80u would pass the next check.
    QCOMPARE(value.metaType(), expected.metaType());
    QCOMPARE(value, expected);
}

void tst_Dispatch::writeAnswers_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QList<int>>("statuses");

    // The code is a write code and not a read code, so the second field is the status handed to
    // retStatus.
    QTest::newRow("CCMD;68,0; answers PLATFORM_OFFSET")
            << QByteArray("CCMD;68,0;") << QByteArray("PLATFORM_OFFSET") << QList<int>{0};
    QTest::newRow("CCMD;67,3; answers FACTORY_SET")
            << QByteArray("CCMD;67,3;") << QByteArray("FACTORY_SET") << QList<int>{3};
    // A code that is also a read code is taken as a value, never as an answer.
    QTest::newRow("CCMD;54,2; is a read") << QByteArray("CCMD;54,2;") << QByteArray("QRCODE_COPIES") << QList<int>{};
    // The two-field form alone counts as an answer; a third field means no signal.
    QTest::newRow("CCMD;68,0,1; three fields") << QByteArray("CCMD;68,0,1;") << QByteArray("PLATFORM_OFFSET")
                                               << QList<int>{};
}

void tst_Dispatch::writeAnswers()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, key);
    QFETCH(QList<int>, statuses);

    ZRVLT6150MAXCam driver;
    addRecords(&driver);
    // The spy has to be connected before the reply goes in, since the signal is emitted during the
    // call.
    QSignalSpy spy(driver.property_ptr(key.constData()), &ZRDeviceProperty::retStatus);
    driver.slot_usb_read(wire(reply));
    QList<int> seen;
    for (const QList<QVariant> &args : spy)
        seen.append(args.at(0).toInt());
    // Comparing lists checks the number of signals as well as their statuses; an empty list means
    // no signal at all.
    QCOMPARE(seen, statuses);
}

void tst_Dispatch::qrcodeReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("record");

    // This short form both sends the message and stores the text in QRCODE_FILE.
    QTest::newRow("CCMD;55,QR-1; two fields") << QByteArray("CCMD;55,QR-1;") << "QR-1" << "QR-1";
    // With a result field the text still goes out as a message, but the record keeps its empty
    // start value.
    QTest::newRow("CCMD;55,0,QR-2; message only") << QByteArray("CCMD;55,0,QR-2;") << "QR-2" << "";
    // Code 11 belongs to CAMERA_OFFSET_X as a CMD record. As a CCMD reply it carries a QR code,
    // taken from the last field whatever stands between.
    QTest::newRow("CCMD;11,0,x,QR-3; last field") << QByteArray("CCMD;11,0,x,QR-3;") << "QR-3" << "";
}

void tst_Dispatch::qrcodeReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    QFETCH(QString, record);

    ZRVLT6150MAXCam driver;
    addRecords(&driver);
    QSignalSpy spy(&driver, &ZRDeviceInterface::message);
    driver.slot_usb_read(wire(reply));
    // Exactly one message also shows that the two-field form does not announce its text twice.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).value<T::ZRDeviceMessage>(), T::Qrcode);
    QCOMPARE(spy.at(0).at(1).toString(), message);
    QCOMPARE(valueOf(&driver, "QRCODE_FILE").toString(), record);
}

void tst_Dispatch::progressRepeatsAreSuppressed()
{
    ZRVLT6150MAXCam driver;
    addRecords(&driver);
    QSignalSpy spy(&driver, &ZRDeviceInterface::message);
    const QByteArray first = wire("CCMD;66,1,job.plt,2,0,10.0,a,b,c;");
    const QByteArray second = wire("CCMD;66,1,job.plt,2,0,20.0,a,b,c;");
    // The repeat is tried within one read and again in a read of its own, so the last progress
    // text has to outlive the call.
    driver.slot_usb_read(first + first);
    driver.slot_usb_read(first);
    QCOMPARE(spy.size(), 1);
    // A text is compared with the one just before it, not with all earlier ones: 20.0 differs from
    // 10.0, and going back to 10.0 differs again, so two more messages make three.
    driver.slot_usb_read(second + first);
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.at(0).at(0).value<T::ZRDeviceMessage>(), T::DevTasK);
    // The message carries the payload without its closing semicolon.
    QCOMPARE(spy.at(1).at(1).toString(), QString("66,1,job.plt,2,0,20.0,a,b,c"));
    // The test adds no TASK record, so the driver has to supply it. The last progress said 10.0,
    // which is stored as the number 10.
    QCOMPARE(driver.property_ptr("TASK")->value().toJsonObject().value("Percent").toInt(), 10);
}

void tst_Dispatch::hostKeysArePassedOver()
{
    ZRVLT6150MAXCam driver;
    // The host's own dynamic properties come first in the key order.
    driver.setProperty("HOST_NOTE", QString("kept by the host"));
    // Two host values of different types stand before the records, and the search has to step over
    // both without taking them for records.
    driver.setProperty("HOST_COUNT", 3);
    addRecords(&driver);

    // One read covers three routes: a CMD value, a CCMD value and a value under a get code that
    // differs from the set code.
    driver.slot_usb_read(wire("CMD;GET2:40;") + wire("CCMD;1010,9;") + wire("CCMD;69,0,210;"));
    QCOMPARE(valueOf(&driver, "SP1_PRESSURE"), QVariant(40u));
    QCOMPARE(valueOf(&driver, "HEARTBEAT"), QVariant(9));
    QCOMPARE(valueOf(&driver, "PLATFORM_OFFSET"), QVariant(210u));

    QSignalSpy spy(driver.property_ptr("PLATFORM_OFFSET"), &ZRDeviceProperty::retStatus);
    // The search by write code has to pass over the host keys as well.
    driver.slot_usb_read(wire("CCMD;68,0;"));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(driver.property("HOST_NOTE").toString(), QString("kept by the host"));
}

// Replies keep reaching the first matching record in key order while records
// are added and replaced between them.
void tst_Dispatch::recordsAddedOrReplacedAfterReplies()
{
    ZRVLT6150MAXCam driver;
    addRecords(&driver);
    // A reply before any change gives the driver the chance to remember who holds code 1; the
    // later steps show that nothing outdated is used.
    driver.slot_usb_read(wire("CMD;GET1:10;"));
    QCOMPARE(valueOf(&driver, "SP1_SPEED"), QVariant(10u));

    // A later record with the same code stays behind the first one.
    ZRDeviceProperty *late = addRecord(&driver, "LATE_SPEED", 0u, 1, 1, 1, T::CMD);
    // A new code is found at once.
    ZRDeviceProperty *fresh = addRecord(&driver, "FRESH", 0u, 140, 140, 1, T::CMD);
    // Code 1 still goes to SP1_SPEED although LATE_SPEED now holds it too, and code 140 is found
    // without a restart.
    driver.slot_usb_read(wire("CMD;GET1:11;") + wire("CMD;GET140:5;"));
    QCOMPARE(valueOf(&driver, "SP1_SPEED"), QVariant(11u));
    QCOMPARE(late->value(), QVariant(0u));
    QCOMPARE(fresh->value(), QVariant(5u));

    // Replacing the first record under its key moves the code to the
    // replacement, which keeps the key's place before the shadow record.
    ZRDeviceProperty *replacement = addRecord(&driver, "SP1_SPEED", 0u, 1, 1, 1, T::CMD);
    // The replacement starts at 0, so 12 can only have come from this reply.
    driver.slot_usb_read(wire("CMD;GET1:12;"));
    QCOMPARE(replacement->value(), QVariant(12u));
    QCOMPARE(driver.property_ptr("SP1_SHADOW")->value(), QVariant(0u));

    // Turned into a host key, the first key no longer claims the code.
    driver.setProperty("SP1_SPEED", QString("host"));
    // The key must be overwritten first: deleting the record while the driver still held it would
    // leave a dangling pointer for the next reply.
    delete replacement; // no longer held by the driver
    driver.slot_usb_read(wire("CMD;GET1:13;"));
    QCOMPARE(driver.property_ptr("SP1_SHADOW")->value(), QVariant(13u));

    // The model handler uses the same lookup for two-field answers.
    QSignalSpy answers(driver.property_ptr("PLATFORM_OFFSET"), &ZRDeviceProperty::retStatus);
    // LATE_OFFSET shares write code 68 but comes later, so the one answer must still reach
    // PLATFORM_OFFSET.
    addRecord(&driver, "LATE_OFFSET", 0u, 0, 68, 1, T::CCMD);
    driver.slot_usb_read(wire("CCMD;68,0;"));
    QCOMPARE(answers.size(), 1);
}

// A record initialised again takes its new codes with it: replies follow it
// at once, and its old codes reach whoever holds them now.
void tst_Dispatch::recordInitialisedWithOtherCodes()
{
    ZRVLT6150MAXCam driver;
    addRecords(&driver);
    ZRDeviceProperty *speed = driver.property_ptr("SP1_SPEED");
    ZRDeviceProperty *shadow = driver.property_ptr("SP1_SHADOW");
    driver.slot_usb_read(wire("CMD;GET1:10;"));
    QCOMPARE(speed->value(), QVariant(10u));

    // init is called on the stored record itself, with no call to the driver, so the driver has to
    // notice the new codes by itself.
    speed->init(0u, "SP1_SPEED", QString(""), 150, 150, 1, T::CMD, {});
    // Code 150 now leads to SP1_SPEED, and code 1 falls to SP1_SHADOW, the next record that holds
    // it.
    driver.slot_usb_read(wire("CMD;GET150:20;") + wire("CMD;GET1:30;"));
    QCOMPARE(speed->value(), QVariant(20u));
    QCOMPARE(shadow->value(), QVariant(30u));

    // An earlier record that takes a code claims it before the later holder.
    ZRDeviceProperty *pressure = driver.property_ptr("SP1_PRESSURE");
    // SP1_PRESSURE was registered before SP1_SHADOW, so taking code 1 puts it first in line and
    // the shadow record keeps its 30.
    pressure->init(0u, "SP1_PRESSURE", QString(""), 1, 1, 1, T::CMD, {});
    driver.slot_usb_read(wire("CMD;GET1:40;"));
    QCOMPARE(pressure->value(), QVariant(40u));
    QCOMPARE(shadow->value(), QVariant(30u));

    // Another command kind: a CCMD reply of that code now finds it.
    ZRDeviceProperty *platform = driver.property_ptr("PLATFORM_OFFSET");
    // SP1_SPEED still holds 150 as a CMD code. The two kinds are looked up apart, so the CCMD
    // reply changes one record and not the other.
    platform->init(0u, "PLATFORM_OFFSET", QString(""), 150, 151, 1, T::CCMD, {});
    driver.slot_usb_read(wire("CCMD;150,0,7;"));
    QCOMPARE(platform->value(), QVariant(7u));
    QCOMPARE(speed->value(), QVariant(20u));
}

// Names the signal from which the handler deletes the driver, one for each point where the
// dispatch calls out to foreign code.
enum class Notice { Message, Replied, RetStatus, ValueChanged };
Q_DECLARE_METATYPE(Notice)

void tst_Dispatch::driverDeletedByAHandler_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<Notice>("notice");

    const QByteArray progress("CCMD;66,1,job.plt,2,0,10.0,a,b,c;");
    // An empty key means that the signal belongs to the driver and no record is needed.
    QTest::newRow("QR-code message") << QByteArray("CCMD;55,0,A;") << QByteArray() << Notice::Message;
    QTest::newRow("replied, common handler") << QByteArray("CMD;GET1:80;") << QByteArray("SP1_SPEED") << Notice::Replied;
    QTest::newRow("replied, model handler") << QByteArray("CCMD;69,150;") << QByteArray("PLATFORM_OFFSET")
                                            << Notice::Replied;
    QTest::newRow("retStatus, model handler") << QByteArray("CCMD;68,0;") << QByteArray("PLATFORM_OFFSET")
                                              << Notice::RetStatus;
    QTest::newRow("progress message") << progress << QByteArray() << Notice::Message;
    // This signal comes from the TASK record while it is being updated, so the driver vanishes in
    // the middle of handling the progress.
    QTest::newRow("TASK valueChanged") << progress << QByteArray("TASK") << Notice::ValueChanged;
}

// The first of two replies in one read reaches a handler that deletes the
// driver: the second is never dispatched and nothing freed is touched.
void tst_Dispatch::driverDeletedByAHandler()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, key);
    QFETCH(Notice, notice);

    // The driver is on the heap because the handler deletes it while slot_usb_read is still
    // running.
    auto *driver = new ZRVLT6150MAXCam;
    addRecords(driver);
    // The record has to exist before the reply so that the handler can be connected to it.
    if (key == "TASK")
        addRecord(driver, "TASK", QJsonObject());
    QPointer<ZRVLT6150MAXCam> alive(driver);
    int calls = 0;
    // The QPointer turns null once the driver is gone, so a second call would delete nothing but
    // would still be counted.
    const auto drop = [&calls, &alive] {
        ++calls;
        delete alive.data();
    };
    ZRDeviceProperty *record = key.isEmpty() ? nullptr : driver->property_ptr(key.constData());
    // Sender and context live in the same thread, so the handler runs directly inside the emit,
    // not later from an event loop.
    QObject context;
    switch (notice) {
    case Notice::Message:
        connect(driver, &ZRDeviceInterface::message, &context, drop);
        break;
    case Notice::Replied:
        connect(record, &ZRDeviceProperty::replied, &context, drop);
        break;
    case Notice::RetStatus:
        connect(record, &ZRDeviceProperty::retStatus, &context, drop);
        break;
    case Notice::ValueChanged:
        connect(record, &ZRDeviceProperty::valueChanged, &context, drop);
        break;
    }
    QByteArray second = wire(reply);
    // A repeated progress text would be suppressed anyway and prove nothing, so the second reply
    // carries 20.0 instead of 10.0.
    if (notice == Notice::Message || key == "TASK")
        second = wire("CCMD;66,1,job.plt,2,0,20.0,a,b,c;"); // not a repeat
    driver->slot_usb_read(wire(reply) + second);
    // The first check shows that the handler did run and delete the driver, the second that the
    // following reply did not reach it.
    QVERIFY(!alive);
    QCOMPARE(calls, 1);
}

void tst_Dispatch::segments_data()
{
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("value");

    QTest::newRow("GET11:65036") << "GET11:65036" << "GET" << 11 << "65036";
    QTest::newRow("12:7") << "12:7" << "" << 12 << "7";
    // Nothing is left between the word and the colon, so the code is 0.
    QTest::newRow("NUM:3") << "NUM:3" << "NUM" << 0 << "3";
    // Without a colon the whole segment is returned as the value, while the word and code are
    // still read from it.
    QTest::newRow("no colon") << "SET82" << "SET" << 82 << "SET82";
    // The part before the last colon is "SET82:a". After the word, "82:a" is not a number, so the
    // code becomes 0.
    QTest::newRow("last colon decides") << "SET82:a:b" << "SET" << 0 << "b";
    // Only capitals form the word, so "get5" as a whole is tried as the code, which fails and
    // gives 0.
    QTest::newRow("lower case is no word") << "get5:1" << "" << 0 << "1";
}

void tst_Dispatch::segments()
{
    QFETCH(QString, segment);
    ZRCommonInterface driver;
    // The outputs start with values that no row expects, so one that decode_cmd leaves untouched
    // makes the test fail. This matters most for rows with an empty word.
    QString word = "stale";
    QString value = "stale";
    int code = -1;
    driver.decode_cmd(segment, word, code, value);
    QTEST(word, "word");
    QTEST(code, "code");
    QTEST(value, "value");
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_Dispatch)
#include "tst_dispatch.moc"
