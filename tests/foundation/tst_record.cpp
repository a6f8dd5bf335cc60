// The property record: value rule, copy, child lookup, debug text.
#include <QJsonObject>
#include <QtTest>

#include "RecordPointer.h"
#include "ZRDeviceProperty.h"

using T = ZRDeviceInterface;

// Checks one ZRDeviceProperty at a time in memory, with no driver or link. Each test builds its
// own records on the stack, so no state passes between the slots and their order is free. Most
// tests fill a record through init, act on it, then compare its getters, the signals a QSignalSpy
// caught, or the text it streams to QDebug.
class tst_Record : public QObject
{
    Q_OBJECT
private slots:
    void freshRecord();
    // Qt Test pairs this with setValueRule by the _data suffix and runs that slot once for each
    // row.
    void setValueRule_data();
    void setValueRule();
    void valuePropertyGoesThroughTheRule();
    void copyDropsParametersAndDynamicProperties();
    void childLookup();
    void debugText();
    void retStatus();
};

void tst_Record::freshRecord()
{
    ZRDeviceProperty record;
    QVERIFY(!record.value().isValid());
    // A fresh record's texts must be non-null; an empty string still passes.
    QVERIFY(!record.label().isNull());
    QVERIFY(!record.uint().isNull());
    QCOMPARE(record.cmd_type(), T::UnCMD);
    QCOMPARE(record.cmd_len(), 0);
    QVERIFY(record.param().isEmpty());
    // The distinct numbers 1, 2 and 3 would expose swapped arguments: read code, write code, then
    // length.
    QVERIFY(record.init(5, "l", "u", 1, 2, 3, T::CCMD, {"p"}));
    QCOMPARE(record.value(), QVariant(5));
    QCOMPARE(record.get_cmd_int(), 1);
    QCOMPARE(record.set_cmd_int(), 2);
    QCOMPARE(record.cmd_len(), 3);
    QCOMPARE(record.param(), QList<QString>{"p"});
}

// Each row: values set one after the other on a record initialised with 5,
// the signals expected in total and the final value.
void tst_Record::setValueRule_data()
{
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<int>("notifications");
    QTest::addColumn<QVariant>("final");

    QTest::newRow("initial value again") << QVariantList{5} << 0 << QVariant(5);
    QTest::newRow("6 then back to 5") << QVariantList{6, 5} << 1 << QVariant(5);
    // The row above gives one signal for 6 and 5 together, so the closing 6 must give the second.
    QTest::newRow("6, 5, 6 notifies twice") << QVariantList{6, 5, 6} << 2 << QVariant(6);
    QTest::newRow("same value twice") << QVariantList{6, 6} << 1 << QVariant(6);
    // Three changes but two signals: returning to the value held just before is stored without a
    // notification.
    QTest::newRow("6, 7, 6 back to previous") << QVariantList{6, 7, 6} << 2 << QVariant(6);
    QTest::newRow("type change is a change") << QVariantList{QString("x")} << 1 << QVariant(QString("x"));
}

void tst_Record::setValueRule()
{
    QFETCH(QVariantList, values);
    QFETCH(int, notifications);
    QFETCH(QVariant, final);

    ZRDeviceProperty record;
    record.init(5, "l", "", 0, 0, 0, T::UnCMD, {});
    // Attached after init, so only the setValue calls below are counted.
    QSignalSpy spy(&record, &ZRDeviceProperty::valueChanged);
    for (const QVariant &v : values)
        record.setValue(v);
    QCOMPARE(spy.count(), notifications);
    QCOMPARE(record.value(), final);
}

void tst_Record::valuePropertyGoesThroughTheRule()
{
    ZRDeviceProperty record;
    record.init(1, "l", "", 0, 0, 0, T::UnCMD, {});
    QSignalSpy spy(&record, &ZRDeviceProperty::valueChanged);
    // setProperty returns true only for a declared property; a dynamic one would return false and
    // bypass setValue.
    QVERIFY(record.setProperty("value", 2));
    QCOMPARE(record.value(), QVariant(2));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(record.property("value"), QVariant(2));
}

void tst_Record::copyDropsParametersAndDynamicProperties()
{
    ZRDeviceProperty record;
    record.init(3, "label", "unit", 27, 28, 1, T::CCMD, {"1"});
    // An undeclared name creates a dynamic property, which the copy must not carry over.
    record.setProperty("WIDGET", QJsonObject{{"widget", "QSpinBox"}});
    ZRDeviceProperty child;
    record.setProperty("CHILD", zr::recordVariant(&child));

    const ZRDeviceProperty copy(record);
    QCOMPARE(copy.value(), QVariant(3));
    QCOMPARE(copy.label(), QString("label"));
    QCOMPARE(copy.uint(), QString("unit"));
    QCOMPARE(copy.get_cmd_int(), 27);
    QCOMPARE(copy.set_cmd_int(), 28);
    QCOMPARE(copy.cmd_type(), T::CCMD);
    QVERIFY(copy.param().isEmpty());
    QVERIFY(copy.dynamicPropertyNames().isEmpty());
    QVERIFY(copy.parent() == nullptr);
    // Without its parameter the read frame carries the code alone.
    QCOMPARE(record.get_cmd_bytes(), QByteArray("\x02" "15;CCMD;27,1;\x03"));
    QCOMPARE(copy.get_cmd_bytes(), QByteArray("\x02" "13;CCMD;27;\x03"));
}

void tst_Record::childLookup()
{
    ZRDeviceProperty parent, child;
    parent.setProperty("WIDGET", QJsonObject{{"widget", "QGroupBox"}});
    parent.setProperty("TEXT", QString("not a record"));
    parent.setProperty("CHILD", zr::recordVariant(&child));
    QCOMPARE(parent.property_ptr("CHILD"), &child);
    // A property that exists but holds another type gives null, just like a missing name.
    QVERIFY(!parent.property_ptr("WIDGET"));
    QVERIFY(!parent.property_ptr("TEXT"));
    QVERIFY(!parent.property_ptr("MISSING"));
}

static QString debugTextOf(const ZRDeviceProperty &record)
{
    QString text;
    // The temporary QDebug is destroyed at the end of this statement, which flushes its output
    // into text before the return.
    QDebug(&text) << record;
    return text;
}

void tst_Record::debugText()
{
    ZRDeviceProperty record;
    record.init(100, "X move", "", 82, 82, 1, T::CMD, {});
    QString text = debugTextOf(record);
    const QStringList inOrder = {"label : ", "X move", "value : ", "100", "get : ", "82",
                                 "set : ", "len : ", " type : ", "ZRDeviceInterface::CMD",
                                 "set cmd : ", "SET82:100;", "get cmd : ", "GET82;",
                                 "child : ", "QList()"};
    qsizetype at = 0;
    for (const QString &item : inOrder) {
        // Searching from the end of the previous match enforces the order, so the "82" after "get
        // : " cannot be satisfied by earlier text.
        const qsizetype found = text.indexOf(item, at);
        QVERIFY2(found >= 0, qPrintable(item + " missing or out of order in: " + text));
        at = found + item.size();
    }
    QVERIFY(!text.contains("widget : "));

    ZRDeviceProperty child;
    record.setProperty("WIDGET", QJsonObject{{"widget", "QSpinBox"}, {"max", 700}});
    record.setProperty("MOVE_CHILD", zr::recordVariant(&child));
    text = debugTextOf(record);
    QVERIFY2(text.contains("QList(WIDGET, MOVE_CHILD)"), qPrintable(text));
    const qsizetype widgetAt = text.indexOf("widget : ");
    QVERIFY2(widgetAt > text.indexOf("child : "), qPrintable(text));
    // QJsonObject keeps its keys sorted, so max comes before widget although it was given second.
    QVERIFY2(text.indexOf("{\"max\":700,\"widget\":\"QSpinBox\"}", widgetAt) > widgetAt, qPrintable(text));
}

void tst_Record::retStatus()
{
    ZRDeviceProperty record;
    QSignalSpy spy(&record, &ZRDeviceProperty::retStatus);
    record.ret_Status(3);
    // The count is read without running an event loop, so the signal must be emitted during the
    // call.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 3);
}

// Uses QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_Record)
#include "tst_record.moc"
