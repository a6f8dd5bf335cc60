// The host's pieces that need no cutter: the remembered connection, the
// driver's diagnostics in the log, the job preview's drawing and texts, the
// About box.
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "AboutBox.h"
#include "ConnectionMemory.h"
#include "DriverDiagnostics.h"
#include "JobPreview.h"
#include "ZRDeviceLog.h"
#include "ZRDeviceVersion.h"

namespace {

// Lines that reached the handler installed before the diagnostics.
QStringList *captured = nullptr;
QtMessageHandler testHandler = nullptr;

// Stores the category in front of the text, so that a test can pick out lines with
// filter("zr.device"). A null captured stops the storing but not the forwarding, and testHandler
// is called without a check, so it has to be set before a message arrives here.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (captured)
        captured->append(QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + text);
    testHandler(type, context, text);
}

// Compares by the summed difference of the three channels, alpha left out, and the bound is
// exclusive: with tolerance 30, offsets of 10, 10 and 9 add up to 29 and count, while 10, 10 and
// 10 do not. The slack accepts pixels slightly off the nominal colour.
int countColour(const QImage &image, const QColor &colour, int tolerance = 40)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue())
                < tolerance)
                ++count;
        }
    return count;
}

} // namespace

class tst_HostParts : public QObject
{
    Q_OBJECT
private slots:
    void connectionIsRememberedBetweenRuns();
    void connectionMemoryIgnoresABadPort_data();
    void connectionMemoryIgnoresABadPort();
    void diagnosticsAreOffByDefaultAndGoToTheLog();
    void previewDrawsTheJobAndFlagsOneTooLarge();
    void aboutBoxNamesTheVersion();
};

void tst_HostParts::connectionIsRememberedBetweenRuns()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("zr-host.ini");
    {
        // This object has to be gone before the second one opens the file: its destructor writes
        // pending changes out, which stands in for the host being closed.
        QSettings settings(file, QSettings::IniFormat);
        const ConnectionMemory fresh = ConnectionMemory::load(settings);
        QCOMPARE(fresh.channel, ConnectionMemory::Tcp);
        QCOMPARE(fresh.tcpPort, quint16(9100));
        ConnectionMemory memory;
        memory.channel = ConnectionMemory::Usb;
        memory.tcpHost = "cutter.local";
        memory.tcpPort = 9200;
        memory.usbDevice = "/dev/ttyACM3";
        memory.save(settings);
    }
    QSettings settings(file, QSettings::IniFormat);
    const ConnectionMemory again = ConnectionMemory::load(settings);
    QCOMPARE(again.channel, ConnectionMemory::Usb);
    QCOMPARE(again.tcpHost, QString("cutter.local"));
    QCOMPARE(again.tcpPort, quint16(9200));
    QCOMPARE(again.usbDevice, QString("/dev/ttyACM3"));
}

void tst_HostParts::connectionMemoryIgnoresABadPort_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("port");
    // 0 and 70000 lie outside the usable ports 1 to 65535. Narrowed to 16 bits without a range
    // check, 70000 would turn into 4464 (70000 - 65536), a port that looks valid. The last row
    // shows that a good value is not replaced by the default as well.
    QTest::newRow("0") << "0" << 9100;
    QTest::newRow("70000") << "70000" << 9100;
    QTest::newRow("letters") << "abc" << 9100;
    QTest::newRow("9101") << "9101" << 9101;
}

void tst_HostParts::connectionMemoryIgnoresABadPort()
{
    QFETCH(QString, stored);
    QFETCH(int, port);
    QTemporaryDir dir;
    QSettings settings(dir.filePath("zr-host.ini"), QSettings::IniFormat);
    settings.setValue("connection/tcpPort", stored);
    QCOMPARE(int(ConnectionMemory::load(settings).tcpPort), port);
}

void tst_HostParts::diagnosticsAreOffByDefaultAndGoToTheLog()
{
    QStringList before;
    captured = &before;
    // Installed before DriverDiagnostics exists, so capture() stands for whatever handler the
    // application had, and lines the diagnostics let through end up in before.
    testHandler = qInstallMessageHandler(capture);
    // A rule of the application's own, which switching the driver's lines keeps.
    QLoggingCategory::setFilterRules("zr.host.test.debug=true");
    QLoggingCategory other("zr.host.test");
    {
        DriverDiagnostics diagnostics;
        QSignalSpy lines(&diagnostics, &DriverDiagnostics::line);
        QVERIFY(!lcZRDevice().isDebugEnabled());
        qCDebug(lcZRDevice) << "ZRCommonInterface::connect_tcp" << "while off";
        // Lets a line that was queued arrive, so the zero below is not just a matter of timing.
        QCoreApplication::processEvents();
        QCOMPARE(lines.count(), 0);

        QSignalSpy switched(&diagnostics, &DriverDiagnostics::enabledChanged);
        diagnostics.setEnabled(true);
        QCOMPARE(switched.count(), 1);
        QVERIFY(lcZRDevice().isDebugEnabled());
        qCDebug(lcZRDevice).noquote() << "ZRCommonInterface::connect_tcp" << "127.0.0.1";
        qCWarning(lcZRDevice).noquote() << "ZRCommonInterface::slot_tcp_socket_state" << "warning";
        QVERIFY(other.isDebugEnabled());
        qCWarning(other) << "another category";
        QTRY_COMPARE(lines.count(), 2);
        QCOMPARE(lines.at(0).at(0).toString(), QString("ZRCommonInterface::connect_tcp 127.0.0.1"));
        // Nothing of the driver reached the handler before; the other category did.
        QVERIFY2(before.filter("zr.device").isEmpty(), qPrintable(before.join('\n')));
        QCOMPARE(before.filter("another category").size(), 1);

        // A second window's diagnostics take the lines over while they live.
        {
            DriverDiagnostics second;
            QSignalSpy secondLines(&second, &DriverDiagnostics::line);
            // The second object is not switched on itself: the category is still enabled from the
            // first one. The line goes to the newer object alone, so the first stays at 2.
            qCDebug(lcZRDevice) << "to the second";
            QTRY_COMPARE(secondLines.count(), 1);
            QCOMPARE(lines.count(), 2);
        }
        qCDebug(lcZRDevice) << "back to the first";
        QTRY_COMPARE(lines.count(), 3);

        diagnostics.setEnabled(false);
        QVERIFY(!lcZRDevice().isDebugEnabled());
        QVERIFY(other.isDebugEnabled());
    }
    // Without the diagnostics object the driver's lines go where they did before.
    QLoggingCategory::setFilterRules("zr.device.debug=true");
    qCDebug(lcZRDevice) << "after";
    // One match means just the line logged last: the earlier driver lines were kept from this
    // handler while the diagnostics object lived.
    QCOMPARE(before.filter("zr.device").size(), 1);
    // Rules and handler are global to the process, so they are put back for the tests that follow.
    // captured is cleared because it points at a local list that ends with this function.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(testHandler);
    captured = nullptr;
}

void tst_HostParts::previewDrawsTheJobAndFlagsOneTooLarge()
{
    JobPreview preview;
    preview.resize(300, 360);
    QCOMPARE(preview.extentText(), JobPreview::tr("No job file."));
    // A file that is not a job draws nothing.
    preview.setJob(ZRJobFile::fromData(QByteArray("\x7f\x45\x4c\x46\x00\x01", 6)));
    QVERIFY(!preview.hasJob());

    // A 40 mm square cut, reached by a pen-up move from the origin.
    const ZRJobFile square = ZRJobFile::fromData("IN;PU400,400;PD2000,400,2000,2000,400,2000,400,400;PU;");
    QVERIFY2(square.isValid(), qPrintable(square.errorString()));
    preview.setJob(square);
    QCOMPARE(preview.fit(), JobPreview::FitUnknown);
    QVERIFY(preview.fitText().contains(JobPreview::tr("The cutter's work area is not known yet.")));
    preview.setWorkArea(QSizeF(60, 60));
    QCOMPARE(preview.fit(), JobPreview::Fits);
    // The text gives the size of the cut: 2000 - 400 = 1600 units at 40 to the millimetre is 40
    // mm. Measured from the origin, with the pen-up approach, it would be 50 mm.
    QVERIFY(preview.extentText().contains("40.0 × 40.0"));
    QVERIFY(preview.fitText().contains("60 × 60"));

    const QImage drawn = preview.grab().toImage();
    // Taken before any progress is set: the cut is drawn dark with no green, and this count is the
    // baseline for the half-done image.
    const int dark = countColour(drawn, QColor(0x20, 0x20, 0x20));
    QVERIFY2(dark > 200, qPrintable(QString::number(dark)));
    QCOMPARE(countColour(drawn, QColor(0x2e, 0x7d, 0x32), 30), 0);

    // Half the cut done: part of the square in the colour of done work.
    preview.setProgress(50);
    const QImage half = preview.grab().toImage();
    const int done = countColour(half, QColor(0x2e, 0x7d, 0x32), 30);
    QVERIFY2(done > 100, qPrintable(QString::number(done)));
    QVERIFY(countColour(half, QColor(0x20, 0x20, 0x20)) < dark);

    // A job larger than the bed: red outline and text.
    preview.setJob(square);
    preview.setWorkArea(QSizeF(30, 30));
    // 40 mm of cut against a 30 mm bed. The widget's text has to contain the problem as ZRJobFile
    // words it, so both places report the same cause.
    QCOMPARE(preview.fit(), JobPreview::DoesNotFit);
    QVERIFY2(preview.fitText().contains(square.workAreaProblem(QSizeF(30, 30))), qPrintable(preview.fitText()));
    QVERIFY(countColour(preview.grab().toImage(), QColor(0xd3, 0x2f, 0x2f), 30) > 100);
}

void tst_HostParts::aboutBoxNamesTheVersion()
{
    QWidget parent;
    // showAboutBox() returns while the box is still open, so the test can read it and close it
    // itself.
    QMessageBox *box = showAboutBox(&parent);
    QVERIFY(box->text().contains(ZRDEVICE_VERSION));
    QVERIFY(QString(ZRDEVICE_VERSION).count('.') == 2);
    box->close();
}

QTEST_MAIN(tst_HostParts)
#include "tst_host_parts.moc"
