// The Linux USB channel on its own, on device nodes: open outcomes, raw
// bytes both ways, non-blocking writes of large frames, text encoded as it
// is written, hang-up, a device that never stops sending, a failing write.
#include <QtTest>
#include <QTemporaryFile>

#include <termios.h>

#include "LinkFixture.h"
#include "UsbChannel.h"

using namespace linktest;

class tst_UsbChannel : public QObject
{
    Q_OBJECT
private slots:
    void openOutcome_data();
    void openOutcome();
    void ptyIsRawBothWays();
    void largeWriteKeepsOrder();
    void masterHangUpDisconnects();
    void textIsEncodedInOrderAcrossChunks();
    void floodLeavesTheEventLoopRunning();
    void writeFailureIsReportedLater();
};

void tst_UsbChannel::openOutcome_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");

    static QTemporaryFile regular;
    QVERIFY(regular.open());
    QTest::newRow("missing node") << "/dev/zr-no-such-cutter" << 2;
    QTest::newRow("empty path") << "" << 2;
    QTest::newRow("directory") << "/tmp" << 2;
    QTest::newRow("regular file") << regular.fileName() << 2;
    QTest::newRow("character device, not a tty") << "/dev/null" << 1;
}

void tst_UsbChannel::openOutcome()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    UsbChannel channel(nullptr);
    QSignalSpy spy(&channel, &UsbChannel::statusChanged);
    channel.usbConnect(path, UsbChannel::Asynchronous, false);
    QCOMPARE(spy.size(), 0);
    QTRY_VERIFY(spy.size() >= 1);
    QCOMPARE(spy.at(0).at(0).toInt(), status);
}

void tst_UsbChannel::ptyIsRawBothWays()
{
    Pty pty;
    QVERIFY(pty.open());
    UsbChannel channel(nullptr);
    QSignalSpy status(&channel, &UsbChannel::statusChanged);
    QSignalSpy read(&channel, &UsbChannel::readData);
    channel.usbConnect(pty.slave, UsbChannel::Asynchronous, false);
    QTRY_COMPARE(status.size(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 1);

    // Bytes a cooked tty would change or act on: CR, LF, EOF (^D), interrupt (^C).
    const QByteArray bytes("\x02" "12;CCMD;2,\r\n\x04\x03\x7f\x03");
    channel.send(QString::fromUtf8(bytes));
    QByteArray out;
    QTRY_VERIFY((out += pty.readAvailable()).size() >= bytes.size());
    QCOMPARE(out, bytes);

    QVERIFY(pty.write(bytes));
    QByteArray in;
    QTRY_VERIFY([&] {
        in.clear();
        for (const QList<QVariant> &args : read)
            in += args.at(0).toByteArray();
        return in.size() >= bytes.size();
    }());
    QCOMPARE(in, bytes);
    // Nothing was echoed back towards the cutter.
    QCOMPARE(pty.readAvailable(), QByteArray());
}

void tst_UsbChannel::largeWriteKeepsOrder()
{
    Pty pty;
    QVERIFY(pty.open());
    UsbChannel channel(nullptr);
    QSignalSpy status(&channel, &UsbChannel::statusChanged);
    QSignalSpy written(&channel, &UsbChannel::writeData);
    channel.usbConnect(pty.slave, UsbChannel::Asynchronous, false);
    QTRY_COMPARE(status.size(), 1);

    // Far more than a pty holds, in frames sent back to back: the channel
    // must queue instead of blocking or dropping.
    QByteArray expected;
    for (int i = 0; i < 64; ++i) {
        const QByteArray part = QByteArray::number(i).rightJustified(4, '0') + QByteArray(16 * 1024, char('a' + i % 26));
        expected += part;
        channel.send(QString::fromUtf8(part));
    }
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += pty.readAvailable()).size() >= expected.size(), 10000);
    QCOMPARE(out.size(), expected.size());
    QVERIFY(out == expected);
    qsizetype reported = 0;
    for (const QList<QVariant> &args : written)
        reported += args.at(0).toByteArray().size();
    QCOMPARE(reported, expected.size());
}

void tst_UsbChannel::masterHangUpDisconnects()
{
    Pty pty;
    QVERIFY(pty.open());
    UsbChannel channel(nullptr);
    QSignalSpy status(&channel, &UsbChannel::statusChanged);
    channel.usbConnect(pty.slave, UsbChannel::Asynchronous, false);
    QTRY_COMPARE(status.size(), 1);
    pty.close();
    QTRY_COMPARE(status.size(), 2);
    QCOMPARE(status.at(1).at(0).toInt(), 0);
    // A send after the hang-up is dropped quietly.
    channel.send(QStringLiteral("x"));
    QCOMPARE(status.size(), 2);
}

void tst_UsbChannel::textIsEncodedInOrderAcrossChunks()
{
    Pty pty;
    QVERIFY(pty.open());
    UsbChannel channel(nullptr);
    QSignalSpy status(&channel, &UsbChannel::statusChanged);
    channel.usbConnect(pty.slave, UsbChannel::Asynchronous, false);
    QTRY_COMPARE(status.size(), 1);

    // A character outside the BMP whose two halves fall on either side of
    // every power-of-two boundary a chunk might end on, then more frames.
    QString job;
    while (job.size() < 70000) {
        const qsizetype next = (job.size() / 4096 + 1) * 4096;
        job += QString(next - job.size() - 1, QLatin1Char('p'));
        job += QString::fromUtf8("\xF0\x9F\x98\x80");
    }
    const QStringList frames{job, QString::fromUtf8("中文 é"), QStringLiteral("last")};
    QByteArray expected;
    for (const QString &frame : frames) {
        expected += frame.toUtf8();
        channel.send(frame);
    }
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += pty.readAvailable()).size() >= expected.size(), 10000);
    QCOMPARE(out.size(), expected.size());
    QVERIFY(out == expected);
}

void tst_UsbChannel::floodLeavesTheEventLoopRunning()
{
    // /dev/zero never runs dry: the channel must hand back to the event loop
    // after a bounded read instead of reading for ever.
    UsbChannel channel(nullptr);
    QSignalSpy status(&channel, &UsbChannel::statusChanged);
    qint64 bytes = 0;
    qsizetype largest = 0;
    connect(&channel, &UsbChannel::readData, this, [&](const QByteArray &data) {
        bytes += data.size();
        largest = qMax(largest, data.size());
    });
    int ticks = 0;
    qint64 bytesAtFirstTick = -1;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        if (++ticks == 1)
            bytesAtFirstTick = bytes;
    });
    channel.usbConnect(QStringLiteral("/dev/zero"), UsbChannel::Asynchronous, false);
    timer.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 5000);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.at(0).at(0).toInt(), 1);
    QVERIFY(bytesAtFirstTick >= 0);
    QVERIFY(bytes > bytesAtFirstTick);
    QVERIFY(largest <= 64 * 1024);
}

void tst_UsbChannel::writeFailureIsReportedLater()
{
    // Writes to /dev/full fail (ENOSPC). A caller that sends while holding a
    // lock hears nothing from inside send, and may delete the channel when
    // it hears of the failure.
    auto *channel = new UsbChannel(nullptr);
    QPointer<UsbChannel> alive(channel);
    QList<int> seen;
    connect(channel, &UsbChannel::statusChanged, this, [&](int s) {
        seen.append(s);
        if (s == 2)
            delete alive.data();
    });
    channel->usbConnect(QStringLiteral("/dev/full"), UsbChannel::Asynchronous, false);
    QTRY_COMPARE(seen, QList<int>{1});
    channel->send(QStringLiteral("\x02" "12;CMD;GET1;\x03"));
    QCOMPARE(seen, QList<int>{1});
    QTRY_COMPARE(seen, (QList<int>{1, 2}));
    QVERIFY(!alive);
    QTest::qWait(20);
    QCOMPARE(seen, (QList<int>{1, 2}));
}

QTEST_GUILESS_MAIN(tst_UsbChannel)
#include "tst_usbchannel.moc"
