// Reply fields decoded into a record's value.
#include <QtTest>

#include "LogCapture.h"
#include "RecordPointer.h"
#include "ZRDeviceProperty.h"

using T = ZRDeviceInterface;
// Makes the enum known to Qt's meta-type system, through which test columns store their values and
// QFETCH reads them back.
Q_DECLARE_METATYPE(ZRDeviceInterface::ZRDeviceCMDType)

class tst_Decode : public QObject
{
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void halvesTurnTheValueIntoAnInt();
    void compositeChildrenTakeTheirFields();
    void decodingIsSilent();
    void doubleAtDoublePrecision_data();
    void doubleAtDoublePrecision();
    void debugLine();
};

void tst_Decode::decode_data()
{
    // Each row streams its values in this column order and with exactly these types; QTest asserts
    // on a value of another type. The first three go to init(), the fourth to set_decode(), and
    // the last is what value() must then return.
    QTest::addColumn<T::ZRDeviceCMDType>("type");
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QList<QString>>("param");
    QTest::addColumn<QList<QString>>("fields");
    QTest::addColumn<QVariant>("expected");

    const QList<QString> none;
    QTest::newRow("SP1_SPEED 80") << T::CMD << QVariant(0u) << none << QList<QString>{"80"} << QVariant(80u);
    // -500 in 32 bits is 0xFFFFFE0C: low half 0xFE0C = 65036, high half 0xFFFF = 65535, low half
    // first. The third field adds nothing to the result. The value starts unsigned and ends as an
    // int.
    QTest::newRow("halves -500") << T::CMD << QVariant(0u) << none
                                 << QList<QString>{"65036", "65535", "0"} << QVariant(-500);
    // 1 * 65536 + 4464 = 70000.
    QTest::newRow("halves 70000") << T::CMD << QVariant(0u) << none
                                  << QList<QString>{"4464", "1", "0"} << QVariant(70000);
    QTest::newRow("halves -1") << T::CMD << QVariant(0) << none
                               << QList<QString>{"65535", "65535"} << QVariant(-1);
    // 32768 * 65536 is 2^31, which as a signed 32-bit number is INT_MIN. The expected value is
    // written as a long long because 2147483648 does not fit an int.
    QTest::newRow("halves INT_MIN") << T::CMD << QVariant(0) << none
                                    << QList<QString>{"0", "32768"} << QVariant(int(-2147483648LL));
    // 65536 does not fit a 16-bit half, so the low half counts as 0 and the high half alone gives
    // 1 * 65536 = 65536.
    QTest::newRow("half out of range reads 0") << T::CMD << QVariant(0) << none
                                               << QList<QString>{"65536", "1"} << QVariant(65536);
    QTest::newRow("FIRMWARE text") << T::CCMD << QVariant(QString("")) << none
                                   << QList<QString>{"V1.2.3"} << QVariant(QString("V1.2.3"));
    // With no parameters to echo, a numeric CCMD value takes the first of several fields; the 7 is
    // ignored.
    QTest::newRow("PLATFORM_OFFSET first field") << T::CCMD << QVariant(0u) << none
                                                 << QList<QString>{"200", "7"} << QVariant(200u);
    // The reply repeats the parameters before the value, so the leading "1" is matched against the
    // record's own parameter and "35" is decoded.
    QTest::newRow("parameter echo matches") << T::CCMD << QVariant(0) << QList<QString>{"1"}
                                            << QList<QString>{"1", "35"} << QVariant(35);
    // A reply that echoes another parameter belongs to another request, and the value stays as it
    // was.
    QTest::newRow("parameter echo differs") << T::CCMD << QVariant(0) << QList<QString>{"1"}
                                            << QList<QString>{"2", "35"} << QVariant(0);
    // Both parameters are echoed but no field is left after them, so the value stays 9.
    QTest::newRow("parameter echo without value") << T::CCMD << QVariant(9) << QList<QString>{"1", "2"}
                                                  << QList<QString>{"1", "2"} << QVariant(9);
    // The text has to be a number as a whole. "12abc" gives 0, neither 12 from its leading digits
    // nor the earlier 4.
    QTest::newRow("int from 12abc") << T::CMD << QVariant(4) << none << QList<QString>{"12abc"} << QVariant(0);
    QTest::newRow("double 1.25") << T::CCMD << QVariant(0.0) << none << QList<QString>{"1.25"} << QVariant(1.25);
    // "-1" does not parse as unsigned, so the result is 0 and not a wrapped 4294967295.
    QTest::newRow("negative text into unsigned") << T::CMD << QVariant(3u) << none
                                                 << QList<QString>{"-1"} << QVariant(0u);
    // Unlike the numeric PLATFORM_OFFSET row, a string value does not take the first of two
    // fields.
    QTest::newRow("string CCMD with two fields stays") << T::CCMD << QVariant(QString("v")) << none
                                                       << QList<QString>{"a", "b"} << QVariant(QString("v"));
    QTest::newRow("date-time stays") << T::UnCMD << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4)))
                                     << none << QList<QString>{"x"}
                                     << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4)));
    // Two fields are joined as halves for CMD, and matched to parameters or cut to the first for
    // CCMD; NUM does neither, so the value stays.
    QTest::newRow("other command type with two fields") << T::NUM << QVariant(1) << none
                                                        << QList<QString>{"5", "6"} << QVariant(1);
    QTest::newRow("empty list") << T::CMD << QVariant(1) << none << QList<QString>{} << QVariant(1);
}

void tst_Decode::decode()
{
    QFETCH(T::ZRDeviceCMDType, type);
    QFETCH(QVariant, initial);
    QFETCH(QList<QString>, param);
    QFETCH(QList<QString>, fields);
    QFETCH(QVariant, expected);

    ZRDeviceProperty record;
    record.init(initial, "label", "", 1, 1, 1, type, param);
    record.set_decode(fields);
    QCOMPARE(record.value(), expected);
    // Comparing two QVariants converts between number types, so an unsigned 80 equals an int 80.
    // The type is therefore checked on its own, which is what shows that the halves rows end as
    // int.
    QCOMPARE(record.value().metaType(), expected.metaType());
}

// Decoding can change the type of the stored value, and later replies are then read by the new
// type. The record here starts as unsigned with a length of 1.
void tst_Decode::halvesTurnTheValueIntoAnInt()
{
    ZRDeviceProperty record;
    record.init(0u, "x", "", 11, 11, 1, T::CMD, {});
    // Two entries take the two-halves path even for one code.
    record.set_decode(QList<QString>{"5", "0"});
    QCOMPARE(record.value().metaType().id(), int(QMetaType::Int));
    // A single text is decoded by the value's current type, now int, so the sign survives. Had the
    // value stayed unsigned, "-7" would read as 0, like the "-1" row of decode_data().
    record.set_decode(QString("-7"));
    QCOMPARE(record.value(), QVariant(-7));
}

// A composite's value is a list of keys, and each key names the property that holds a child
// record. Fields are dealt out by position in that list, so a key without a child still uses up
// its field.
void tst_Decode::compositeChildrenTakeTheirFields()
{
    const QStringList keys = {"DEVICE_MODEL", "DEVICE_ID", "PCB_ID", "PCB_VERSION", "FIRMWARE",
                              "DEVICE_CONFIG_NO"};
    ZRDeviceProperty info;
    info.init(keys, "info", "", 2, 0, 1, T::CCMD, {});
    QList<ZRDeviceProperty *> children;
    for (const QString &key : keys) {
        auto *child = new ZRDeviceProperty(&info);
        child->init(QString(""), key, "", 0, 0, 1, T::CCMD, {});
        // DEVICE_ID is not attached: its field is skipped with it.
        if (key != "DEVICE_ID")
            info.setProperty(key.toLatin1(), zr::recordVariant(child));
        // The list also holds the unattached child, so its indexes match the positions in keys.
        children << child;
    }
    // One field short: the last child keeps its value.
    info.set_decode(QList<QString>{"model", "id", "pcb", "1.0", "fw"});
    QCOMPARE(children[0]->value().toString(), QString("model"));
    QCOMPARE(children[1]->value().toString(), QString(""));
    // "pcb" is field 2 and belongs to key 2, although only one attached child comes before it.
    QCOMPARE(children[2]->value().toString(), QString("pcb"));
    QCOMPARE(children[3]->value().toString(), QString("1.0"));
    QCOMPARE(children[4]->value().toString(), QString("fw"));
    QCOMPARE(children[5]->value().toString(), QString(""));
    // The composite keeps its key list: decoding writes to the children and leaves the parent's
    // value alone.
    QCOMPARE(info.value().toStringList(), keys);
}

void tst_Decode::decodingIsSilent()
{
    ZRDeviceProperty record;
    record.init(1, "l", "", 1, 1, 1, T::CMD, {});
    // The spy is created after init(), so a signal from the initial value would not be counted.
    QSignalSpy spy(&record, &ZRDeviceProperty::valueChanged);
    record.set_decode(QString("9"));
    QCOMPARE(record.value(), QVariant(9));
    QCOMPARE(spy.count(), 0);
    // The previous value is untouched: going back to 1 is silent.
    record.setValue(1);
    QCOMPARE(spy.count(), 0);
}

void tst_Decode::doubleAtDoublePrecision_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    // Neither 0.005 nor 0.1 has an exact binary form, so a pass through float would show: 0.1
    // would come back as about 0.10000000149.
    QTest::newRow("0.005") << "0.005" << 0.005;
    QTest::newRow("0.1") << "0.1" << 0.1;
    QTest::newRow("16 digits") << "1234.567890123456" << 1234.567890123456;
}

// The nearest double of the text, bit for bit: no detour through float.
void tst_Decode::doubleAtDoublePrecision()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    ZRDeviceProperty record;
    record.init(0.0, "factor", "", 1, 1, 1, T::CCMD, {});
    record.set_decode(QList<QString>{text});
    QCOMPARE(record.value().metaType().id(), int(QMetaType::Double));
    const double value = record.value().toDouble();
    // Plain == is used because QCOMPARE accepts doubles that are merely close. Seventeen
    // significant digits are enough to tell any two doubles apart in the failure message.
    QVERIFY2(value == expected, qPrintable(QString::number(value, 'g', 17)));
}

// One line per text decoded, in the category "zr.device": the function, the
// label and the text, quoted as the debug stream quotes strings.
void tst_Decode::debugLine()
{
    ZRDeviceProperty speed;
    speed.init(0u, "SP1 speed", "", 1, 1, 1, T::CMD, {});
    ZRDeviceProperty offset;
    offset.init(0u, "offset", "", 11, 11, 3, T::CMD, {});
    // The capture starts after both init() calls, so the expected list holds nothing but lines
    // written while decoding.
    zrtest::LogCapture log;
    speed.set_decode(QList<QString>{"80"});
    offset.set_decode(QList<QString>{"65036", "65535", "0"}); // the halves write no line
    speed.set_decode(QString("say \"hi\""));
    // The inner parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    QCOMPARE(log.lines(), (QStringList{
        "zr.device ZRDeviceProperty::set_decode \"SP1 speed\" \"80\"",
        "zr.device ZRDeviceProperty::set_decode \"SP1 speed\" \"say \\\"hi\\\"\"",
    }));
}

QTEST_GUILESS_MAIN(tst_Decode)
#include "tst_decode.moc"
