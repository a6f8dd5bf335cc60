// Cutting frames out of the receive buffer: pieces, bursts, noise, the cap.
#include <QtTest>

#include "LinkFixture.h"
#include "LogCapture.h"

using namespace linktest;

namespace {
// Records the frame texts that reach decode_cmd instead of dispatching them.
class FrameRecorder : public ZRCommonInterface
{
public:
    QStringList frames;
    void decode_cmd(QString frame) override { frames.append(frame); }
    using ZRCommonInterface::decode_cmd;
    // Appends without the receive handler's debug line of the whole buffer.
    void feed(const QByteArray &bytes)
    {
        m_buffer += bytes;
        decode_buffer();
    }
};

const QByteArray A = "\x02" "16;CMD;GET125;" "\x03";
const QByteArray B = "\x02" "12;CCMD;2;" "\x03";
} // namespace

class tst_Reassembly : public QObject
{
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void capBoundsMemory();
    void capKeepsTheFrameStart();
    void receiveLinesFollowTheCategory_data();
    void receiveLinesFollowTheCategory();
};

void tst_Reassembly::reads_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QByteArray>("left");

    const QString a = QString::fromLatin1(A);
    const QString b = QString::fromLatin1(B);
    QTest::newRow("one frame") << QList<QByteArray>{A} << QStringList{a} << QByteArray();
    QTest::newRow("split in two") << QList<QByteArray>{A.left(7), A.mid(7)} << QStringList{a} << QByteArray();
    QTest::newRow("byte by byte") << [] {
        QList<QByteArray> bytes;
        for (char c : A)
            bytes.append(QByteArray(1, c));
        return bytes;
    }() << QStringList{a} << QByteArray();
    QTest::newRow("two frames in one read") << QList<QByteArray>{A + B} << QStringList{a, b} << QByteArray();
    QTest::newRow("xx before a frame") << QList<QByteArray>{"xx" + A} << QStringList{a} << QByteArray();
    QTest::newRow("two STX: from the second") << QList<QByteArray>{"\x02" "9;CM" + B} << QStringList{b}
                                              << QByteArray();
    QTest::newRow("ETX without STX, then a frame") << QList<QByteArray>{"noise\x03", A} << QStringList{a}
                                                   << QByteArray();
    QTest::newRow("wrong length field") << QList<QByteArray>{"\x02" "99;CCMD;2,0;\x03"}
                                        << QStringList{"\x02" "99;CCMD;2,0;\x03"} << QByteArray();
    QTest::newRow("incomplete tail waits") << QList<QByteArray>{A + B.left(5)} << QStringList{a} << B.left(5);
    QTest::newRow("frame, noise, split frame") << QList<QByteArray>{A + "zz\x03" "q" + B.left(3), B.mid(3)}
                                               << QStringList{a, b} << QByteArray();
}

void tst_Reassembly::reads()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QStringList, frames);
    QFETCH(QByteArray, left);

    FrameRecorder driver;
    for (const QByteArray &bytes : reads)
        driver.slot_usb_read(bytes);
    QCOMPARE(driver.frames, frames);
    QCOMPARE(driver.receive_buffer(), left);
}

void tst_Reassembly::capBoundsMemory()
{
    const qsizetype cap = ZRCommonInterface::ReceiveBufferCap;
    FrameRecorder driver;
    const QByteArray noise(300 * 1024, 'n');
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^ZRCommonInterface::decode_buffer discarded"));
    for (int i = 0; i < 12; ++i) {
        driver.feed(noise);
        QVERIFY2(driver.receive_buffer().size() <= cap, QByteArray::number(driver.receive_buffer().size()));
    }
    // A frame after the runaway still gets through whole.
    driver.feed(A);
    QCOMPARE(driver.frames, QStringList{QString::fromLatin1(A)});
    QVERIFY(driver.receive_buffer().isEmpty());
}

void tst_Reassembly::capKeepsTheFrameStart()
{
    FrameRecorder driver;
    // Noise beyond the cap, then the first half of a frame: the half survives
    // the discard and completes with the next read.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^ZRCommonInterface::decode_buffer discarded"));
    driver.feed(QByteArray(ZRCommonInterface::ReceiveBufferCap, 'n') + B.left(6));
    QCOMPARE(driver.receive_buffer(), B.left(6));
    driver.feed(B.mid(6));
    QCOMPARE(driver.frames, QStringList{QString::fromLatin1(B)});

    // A frame start that is itself longer than the cap is given up.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^ZRCommonInterface::decode_buffer discarded"));
    driver.feed("\x02" + QByteArray(ZRCommonInterface::ReceiveBufferCap + 1, 'n'));
    QVERIFY(driver.receive_buffer().isEmpty());
}

void tst_Reassembly::receiveLinesFollowTheCategory_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("written");
    QTest::newRow("on by default") << "" << true;
    QTest::newRow("zr.device.debug=true") << "zr.device.debug=true" << true;
    QTest::newRow("zr.device.debug=false") << "zr.device.debug=false" << false;
}

// With the category off the receive path writes nothing; with it on, the
// line of each read holds the whole receive buffer as the debug stream
// prints a byte array.
void tst_Reassembly::receiveLinesFollowTheCategory()
{
    QFETCH(QString, rules);
    QFETCH(bool, written);
    ZRCommonInterface driver;
    addRecord(&driver, "HEARTBEAT", 2, 1010, 1010, 1, T::CCMD);
    const QByteArray head = "\x02" "15;CCMD;1010";
    const QByteArray tail = QByteArray(",0,7;") + '\x03';
    zrtest::LogCapture log(rules);
    driver.slot_usb_read(head);
    driver.slot_usb_read(tail);
    QCOMPARE(valueOf(&driver, "HEARTBEAT"), QVariant(7));
    if (!written) {
        QCOMPARE(log.lines(), QStringList());
        return;
    }
    QCOMPARE(log.lines("zr.device"), (QStringList{
        R"(ZRCommonInterface::slot_usb_read "\x02""15;CCMD;1010")",
        R"(ZRCommonInterface::slot_usb_read "\x02""15;CCMD;1010,0,7;\x03")",
        R"(ZRDeviceProperty::set_decode "HEARTBEAT" "7")",
    }));
}

QTEST_GUILESS_MAIN(tst_Reassembly)
#include "tst_reassembly.moc"
