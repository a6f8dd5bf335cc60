// Read and write frames built by a record.
#include <QtTest>

#include "RecordPointer.h"
#include "ZRDeviceProperty.h"

using T = ZRDeviceInterface;
Q_DECLARE_METATYPE(ZRDeviceInterface::ZRDeviceCMDType)

static QByteArray framed(const QByteArray &inner)
{
    // Adds STX and ETX around the text between them. The rows write the length field by hand,
    // counting these two bytes, so the expected frames do not lean on the code under test.
    return '\x02' + inner + '\x03';
}

// Checks the bytes a record builds for reading and writing its value. A frame is STX, the decimal
// length of the whole frame, ";", a command word, ";", the payload and ETX. Because the length
// counts its own digits and the payload's UTF-8 bytes, separate tests cover the points where a
// digit is added and the mix of ASCII and other text. The remaining tests cover composites, whose
// payload comes from child records, and bodies that contain a delimiter and must give no frame.
class tst_Frames : public QObject
{
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void compositeWrite();
    void compositeSkipsMissingChild();
    void packLengthAtDigitBoundaries_data();
    void packLengthAtDigitBoundaries();
    void delimiterInBodyIsNotFramed_data();
    void delimiterInBodyIsNotFramed();
    void encodingMatchesQt_data();
    void encodingMatchesQt();
};

void tst_Frames::frames_data()
{
    // One row per record. Type, codes, length, value and parameters go to init(); an empty read or
    // write column means that the record builds no such frame.
    QTest::addColumn<T::ZRDeviceCMDType>("type");
    QTest::addColumn<int>("get");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("len");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QList<QString>>("param");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("write");

    const QList<QString> none;
    QTest::newRow("read TASK_STOP") << T::CMD << 125 << 125 << 1 << QVariant(2) << none
                                    << framed("16;CMD;GET125;") << framed("18;CMD;SET125:2;");
    // A length of 3 covers three consecutive codes starting at the get code. The read lists each
    // code and the write gives each code its own value.
    QTest::newRow("read CAMERA_OFFSET_X") << T::CMD << 11 << 11 << 3 << QVariant(0u) << none
                                          << framed("21;CMD;GET11;12;13;")
                                          << framed("27;CMD;SET11:0;12:0;13:0;");
    QTest::newRow("read DEVICE_INFO") << T::CCMD << 2 << 0 << 1 << QVariant() << none
                                      << framed("12;CCMD;2;") << QByteArray();
    // Parameters follow the code, separated by commas. A set code of 0 means that there is no
    // write.
    QTest::newRow("read CCMD 27 with parameter 1") << T::CCMD << 27 << 0 << 1 << QVariant(5)
                                                   << QList<QString>{"1"}
                                                   << framed("15;CCMD;27,1;") << QByteArray();
    // In a write the value comes last, after the parameters.
    QTest::newRow("write CCMD with parameter") << T::CCMD << 0 << 30 << 1 << QVariant(4)
                                               << QList<QString>{"1", "x"} << QByteArray()
                                               << framed("19;CCMD;30,1,x,4;");
    QTest::newRow("write MOVE_X 100") << T::CMD << 82 << 82 << 1 << QVariant(100) << none
                                      << framed("15;CMD;GET82;") << framed("19;CMD;SET82:100;");
    // The reverse of the "halves -500" case in decoding: the low half 65036 goes to code 11, the
    // high half 65535 to code 12, and the third code gets 0.
    QTest::newRow("write CAMERA_OFFSET_X -500") << T::CMD << 11 << 11 << 3 << QVariant(-500) << none
                                                << framed("21;CMD;GET11;12;13;")
                                                << framed("35;CMD;SET11:65036;12:65535;13:0;");
    // 70000 = 1 * 65536 + 4464, low half first.
    QTest::newRow("write three codes 70000") << T::CMD << 5 << 5 << 3 << QVariant(70000) << none
                                             << framed("18;CMD;GET5;6;7;")
                                             << framed("27;CMD;SET5:4464;6:1;7:0;");
    QTest::newRow("write MOVE_Y 0 keeps the value") << T::CMD << 83 << 83 << 1 << QVariant(0) << none
                                                    << framed("15;CMD;GET83;")
                                                    << framed("17;CMD;SET83:0;");
    // A CMD write takes its code from the get code, so the 99 does not appear.
    QTest::newRow("write uses the get code for one code") << T::CMD << 26 << 99 << 1 << QVariant(7u)
                                                          << none << framed("15;CMD;GET26;")
                                                          << framed("17;CMD;SET26:7;");
    QTest::newRow("write QRCODE_COPIES 2") << T::CCMD << 54 << 54 << 1 << QVariant(2) << none
                                           << framed("13;CCMD;54;") << framed("15;CCMD;54,2;");
    // CCMD keeps the two codes apart: 69 reads, 68 writes.
    QTest::newRow("write PLATFORM_OFFSET 200") << T::CCMD << 69 << 68 << 1 << QVariant(200u) << none
                                               << framed("13;CCMD;69;") << framed("17;CCMD;68,200;");
    QTest::newRow("write DEVICE_ID, no read") << T::CCMD << 0 << 44 << 1 << QVariant(QString("A1"))
                                              << none << QByteArray() << framed("16;CCMD;44,A1;");
    // The double is written in its short form, 0.005, without an exponent or trailing digits.
    QTest::newRow("write double value") << T::CCMD << 0 << 20 << 1 << QVariant(0.005) << none
                                        << QByteArray() << framed("19;CCMD;20,0.005;");
    // NUM has no command word of its own; it travels in a CMD frame. Neither code appears, and
    // there is no read although the get code is 1.
    QTest::newRow("write TASK_COPIES 3") << T::NUM << 1 << 1 << 1 << QVariant(3) << none
                                         << QByteArray() << framed("15;CMD;NUM:3;");
    // Job data goes out as it is, with no code in front and no ";" added at the end.
    QTest::newRow("write TASK_PLT abc") << T::PLT << 1 << 1 << 1 << QVariant(QString("abc")) << none
                                        << QByteArray() << framed("12;PLT;abc");
    QTest::newRow("write PPLT") << T::PPLT << 0 << 1 << 1 << QVariant(QString("PU;")) << none
                                << QByteArray() << framed("13;PPLT;PU;");
    QTest::newRow("write QR_PLT") << T::QRPLT << 1 << 1 << 1 << QVariant(QString("x")) << none
                                  << QByteArray() << framed("13;QR_PLT;x");
    // Two characters take six bytes in UTF-8: 7 for "15;PLT;", 6 for the text and 2 delimiters
    // make 15.
    QTest::newRow("non-ASCII job counted in bytes") << T::PLT << 1 << 1 << 1
                                                    << QVariant(QString::fromUtf8("切割"))
                                                    << none << QByteArray()
                                                    << framed("15;PLT;" "\xe5\x88\x87\xe5\x89\xb2");
    // The character is two UTF-16 units but four UTF-8 bytes. Counting units would give 14, not
    // 16.
    QTest::newRow("text beyond the BMP counted in bytes") << T::PLT << 1 << 1 << 1
                                                          << QVariant(QString::fromUtf8("PU\xf0\x9f\x98\x80;"))
                                                          << none << QByteArray()
                                                          << framed("16;PLT;PU\xf0\x9f\x98\x80;");
    QTest::newRow("mixed text across ASCII blocks") << T::PLT << 1 << 1 << 1
                                                    << QVariant(QString::fromUtf8("PA10,20;\xc2\xb0PD1,2;\xe2\x82\xac"))
                                                    << none << QByteArray()
                                                    << framed("28;PLT;PA10,20;\xc2\xb0PD1,2;\xe2\x82\xac");
    // Get code 0 suppresses the read but not the write, which still takes the get code and
    // therefore says SET0, not SET5.
    QTest::newRow("CMD with get code 0 has no read") << T::CMD << 0 << 5 << 1 << QVariant(1) << none
                                                     << QByteArray() << framed("16;CMD;SET0:1;");
    // With no codes to list there is nothing to read, and the write shrinks to the bare word SET.
    QTest::newRow("length 0 has no read") << T::CMD << 5 << 5 << 0 << QVariant(1) << none
                                          << QByteArray() << framed("12;CMD;SET");
    QTest::newRow("UnCMD sends nothing") << T::UnCMD << 1 << 1 << 1 << QVariant(1) << none
                                         << QByteArray() << QByteArray();
}

void tst_Frames::frames()
{
    QFETCH(T::ZRDeviceCMDType, type);
    QFETCH(int, get);
    QFETCH(int, set);
    QFETCH(int, len);
    QFETCH(QVariant, value);
    QFETCH(QList<QString>, param);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, write);

    ZRDeviceProperty record;
    record.init(value, "label", "", get, set, len, type, param);
    QCOMPARE(record.get_cmd_bytes(), read);
    QCOMPARE(record.set_cmd_bytes(), write);
    // Checks the table itself: the text between STX and the first ";" must equal the size of the
    // frame written in the row.
    for (const QByteArray &frame : {read, write}) {
        if (frame.isEmpty())
            continue;
        // The length field gives the whole frame's length.
        QCOMPARE(frame.mid(1, frame.indexOf(';') - 1).toInt(), int(frame.size()));
    }
}

// A composite writes its children's values in the order of its key list, after the set code. The
// children need no codes or sendable type of their own.
void tst_Frames::compositeWrite()
{
    ZRDeviceProperty x, y, offset;
    x.init(1.5, "x", "", 0, 0, 0, T::UnCMD, {});
    y.init(-2.0, "y", "", 0, 0, 0, T::UnCMD, {});
    // The parameter "ignored" must not show up in the frame: a composite write leaves parameters
    // out.
    offset.init(QStringList{"CAMERA_OFFSET_X", "CAMERA_OFFSET_Y"}, "offset", "", 16, 15, 1, T::CCMD, {"ignored"});
    offset.setProperty("CAMERA_OFFSET_X", zr::recordVariant(&x));
    offset.setProperty("CAMERA_OFFSET_Y", zr::recordVariant(&y));
    QCOMPARE(offset.set_cmd_bytes(), framed("20;CCMD;15,1.5,-2;"));

    // Without a set code a composite writes nothing.
    ZRDeviceProperty info;
    info.init(QStringList{"CAMERA_OFFSET_X", "CAMERA_OFFSET_Y"}, "info", "", 2, 0, 1, T::CCMD, {});
    info.setProperty("CAMERA_OFFSET_X", zr::recordVariant(&x));
    QVERIFY(info.set_cmd_bytes().isEmpty());
    // The read needs the get code alone, so the missing second child makes no difference.
    QCOMPARE(info.get_cmd_bytes(), framed("12;CCMD;2;"));
}

// A key without a child leaves no empty place: the 7 follows the code directly, not as "22,,7".
// The receiver therefore sees one field fewer.
void tst_Frames::compositeSkipsMissingChild()
{
    ZRDeviceProperty y, composite;
    y.init(7, "y", "", 0, 0, 0, T::UnCMD, {});
    composite.init(QStringList{"A_X", "A_Y"}, "a", "", 0, 22, 1, T::CCMD, {});
    composite.setProperty("A_Y", zr::recordVariant(&y));
    QCOMPARE(composite.set_cmd_bytes(), framed("15;CCMD;22,7;"));
}

// Bodies (word, ";" and payload) around the points where the length field
// gains a digit; no frame is ever 10, 100 or 1000 bytes long.
void tst_Frames::packLengthAtDigitBoundaries_data()
{
    // The total is the body plus 3 (STX, ";" and ETX) plus the digits of the total itself. A
    // 5-byte body gives 5 + 3 + 1 = 9. With 6 bytes, one digit would make 10, which needs two
    // digits, so the total is 11. In the same way 95 gives 101 and 994 gives 1001.
    QTest::addColumn<int>("body");
    QTest::addColumn<int>("total");
    QTest::newRow("5-byte body") << 5 << 9;
    QTest::newRow("6-byte body") << 6 << 11;
    QTest::newRow("94-byte body") << 94 << 99;
    QTest::newRow("95-byte body") << 95 << 101;
    QTest::newRow("993-byte body") << 993 << 999;
    QTest::newRow("994-byte body") << 994 << 1001;
}

void tst_Frames::packLengthAtDigitBoundaries()
{
    QFETCH(int, body);
    QFETCH(int, total);
    // pack() is called directly on a record without init(), since the payload and the word are
    // passed in.
    ZRDeviceProperty record;
    // Body = "PLT;" + payload.
    const QByteArray frame = record.pack(QString(body - 4, QLatin1Char('a')), "PLT");
    QCOMPARE(int(frame.size()), total);
    QVERIFY(frame.startsWith('\x02' + QByteArray::number(total) + ";PLT;"));
    QVERIFY(frame.endsWith('\x03'));
}

// STX or ETX anywhere in a body would end the frame early on the cutter and
// turn the rest into frames of their own: no frame is built, and the debug
// line names the record.
void tst_Frames::delimiterInBodyIsNotFramed_data()
{
    // inRead tells which of the two frames would carry the delimiter: true for the read, false for
    // the write.
    QTest::addColumn<T::ZRDeviceCMDType>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QList<QString>>("param");
    QTest::addColumn<bool>("inRead");

    const QString job = QStringLiteral("IN;SP1;PU100,200;PD300,400;");
    const QList<QString> none;
    QTest::newRow("job label ended by ETX") << T::PLT << QVariant(job + "LBSheet 1\x03;PU0,0;") << none << false;
    QTest::newRow("ETX in the first block") << T::PLT << QVariant(QString("\x03") + job) << none << false;
    // Fifteen letters put STX at index 15, the last unit of the first block of 16. The next row
    // uses sixteen letters, which puts ETX at index 16, the first unit of the second block.
    QTest::newRow("STX on a block's last unit") << T::PPLT << QVariant(QString(15, 'a') + '\x02' + job) << none << false;
    QTest::newRow("ETX on a block's first unit") << T::QRPLT << QVariant(QString(16, 'a') + '\x03' + job) << none << false;
    // The two jobs in front make 54 units, which is not a multiple of 16, so the ETX sits in the
    // incomplete block at the end.
    QTest::newRow("ETX as the last unit") << T::PLT << QVariant(job + job + '\x03') << none << false;
    // Here the delimiter comes after text that is not ASCII, and in the next row before it, so the
    // check has to hold on both sides of a switch between encoders.
    QTest::newRow("ETX after other characters") << T::PLT << QVariant(QString::fromUtf8("切割") + job + '\x03') << none << false;
    QTest::newRow("STX before other characters") << T::PLT << QVariant(job + '\x02' + QString::fromUtf8("°")) << none << false;
    // The literal is split after \x02 so that the digits that follow do not become part of the hex
    // escape.
    QTest::newRow("text setting smuggling a command") << T::CCMD
        << QVariant(QString("A1;\x03\x02" "16;CMD;SET82:100;\x03")) << none << false;
    QTest::newRow("one-code CMD value") << T::CMD << QVariant(QString("5\x03")) << none << false;
    QTest::newRow("NUM value") << T::NUM << QVariant(QString("\x02" "3")) << none << false;
    // The value is harmless here; the ETX sits in a parameter, which a read frame carries as well.
    QTest::newRow("parameter of a read") << T::CCMD << QVariant(1) << QList<QString>{"1\x03"} << true;
}

void tst_Frames::delimiterInBodyIsNotFramed()
{
    QFETCH(T::ZRDeviceCMDType, type);
    QFETCH(QVariant, value);
    QFETCH(QList<QString>, param);
    QFETCH(bool, inRead);

    ZRDeviceProperty record;
    record.init(value, "Job file", "", 7, 7, 1, type, param);
    // ignoreMessage() also makes the test fail if no such message arrives, so this checks the
    // debug line as well as hiding it. The label and both 7s come from init() above.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(
        R"(^ZRDeviceProperty::pack "Job file" ZRDeviceInterface::\w+ get 7 set 7 STX or ETX at byte \d+ of the "\w+" body, not framed$)"));
    QVERIFY((inRead ? record.get_cmd_bytes() : record.set_cmd_bytes()).isEmpty());

    // The same record without the delimiters is framed.
    const auto clean = [](QString text) { return text.remove('\x02').remove('\x03'); };
    // The parameters are cleaned too, since in the read row the delimiter is there and not in the
    // value.
    QList<QString> cleanParam;
    for (const QString &p : param)
        cleanParam.append(clean(p));
    // Only a string value is cleaned; an int passes through unchanged so that it keeps its type.
    // The same record is initialised a second time.
    record.init(value.typeId() == QMetaType::QString ? QVariant(clean(value.toString())) : value,
                "Job file", "", 7, 7, 1, type, cleanParam);
    const QByteArray frame = inRead ? record.get_cmd_bytes() : record.set_cmd_bytes();
    QVERIFY(!frame.isEmpty());
    // The two delimiters counted are the frame's own STX and ETX, so none is left in the body.
    QCOMPARE(frame.count('\x02') + frame.count('\x03'), 2);
}

// The ASCII copy and the general encoder meet at every block boundary: the
// frame's bytes are those of Qt's UTF-8 encoder, whatever the mix.
void tst_Frames::encodingMatchesQt_data()
{
    QTest::addColumn<QString>("payload");
    // Contains 0x7F and 0x01, close to the two ends of the ASCII range, so the fast copy has to
    // pass control characters through unchanged as well.
    const QString ascii = QStringLiteral("PU1000,2000;PD1500,2300;PA0,0;~\x7f\x01");
    // Sizes just below, at and above one and two blocks of 16, plus an empty text and a long one.
    for (const int size : {0, 1, 15, 16, 17, 31, 32, 33, 1000}) {
        // One repeat more than the division gives, so there is always enough to cut from. The
        // pattern has 33 units: for 1000 that is 31 repeats, 1023 units, cut to 1000.
        const QString text = ascii.repeated(size / ascii.size() + 1).left(size);
        QTest::newRow(qPrintable(QStringLiteral("ASCII, %1 units").arg(size))) << text;
        // An empty text has no position at which a unit could be replaced.
        if (size == 0)
            continue;
        // Units that a signed 16-bit pack would take for ASCII or for 0: U+0080,
        // U+00FF, U+0100, U+7FFF, U+8000 and above.
        for (const char16_t unit : {u'\u0080', u'\u00ff', u'\u0100', u'\u7fff', u'\u8fd9', u'\uffff'}) {
            // First, middle and last unit. For 16 units these are 0, 8 and 15; for a single unit
            // all three are 0.
            for (const int at : {0, size / 2, size - 1}) {
                QString mixed = text;
                mixed[at] = QChar(unit);
                QTest::newRow(qPrintable(QStringLiteral("U+%1 at %2 of %3").arg(int(unit), 4, 16, QChar('0')).arg(at).arg(size)))
                    << mixed;
            }
        }
    }
    // Each repeat is five units long, so the pair starts at a different offset within its 16-unit
    // block every time.
    QTest::newRow("surrogate pair") << QString::fromUtf8("PU\xf0\x9f\x98\x80;").repeated(9);
}

void tst_Frames::encodingMatchesQt()
{
    QFETCH(QString, payload);
    ZRDeviceProperty record;
    record.init(payload, "plt", "", 1, 1, 1, T::PLT, {});
    const QByteArray body = "PLT;" + payload.toUtf8();
    const QByteArray frame = record.set_cmd_bytes();
    // The first ";" ends the length field, so cutting there and dropping the ETX leaves the body,
    // even if the payload has semicolons of its own.
    QCOMPARE(frame.mid(frame.indexOf(';') + 1).chopped(1), body);
    QCOMPARE(frame.mid(1, frame.indexOf(';') - 1).toInt(), int(frame.size()));
    QCOMPARE(frame.back(), '\x03');

}

QTEST_GUILESS_MAIN(tst_Frames)
#include "tst_frames.moc"
