// Job files: measure, refusal of what a frame cannot carry or is not HPGL,
// work-area fit, the cloud's records and the preview.
#include <QtTest>

#include <QRandomGenerator>

#include "ZRJobFile.h"

// Checks that HPGL bytes become a job with the right lengths, extent and verdicts, using literal
// plotter text with results worked out by hand. Three of the tests come in pairs: the _data slot
// fills a table and Qt Test runs its partner once per row, where QFETCH picks up the columns by
// name. Each of these jobs is built by fromData, then asked for validity, measure, fit, records or
// preview. The static measure is held against the job's own figures and is also tried on text that
// fromData refuses. The last test reads sample files from disk.
class tst_JobFile : public QObject
{
    Q_OBJECT
private slots:
    void measure_data();
    void measure();
    void refused_data();
    void refused();
    void workArea_data();
    void workArea();
    void cloudRecordsAndPreview();
    void lenientMeasureSkipsWhatTheCutterSkips();
    void samplesAreAccepted();
};

void tst_JobFile::measure_data()
{
    // The names and types here must match the QFETCH lines in measure(); a mismatch fails when the
    // row runs, not at compile time.
    QTest::addColumn<QByteArray>("hpgl");
    QTest::addColumn<double>("downMm");
    QTest::addColumn<double>("upMm");
    QTest::addColumn<QRectF>("cut");

    // 40 units = 1 mm.
    QTest::newRow("one cut") << QByteArray("IN;PU0,0;PD400,0;PU;") << 10.0 << 0.0 << QRectF(0, 0, 10, 0);
    // Down 300 + 400 = 700 units = 17.5 mm; the way back from (400,300) to (0,0) is 500 units =
    // 12.5 mm with the pen up.
    QTest::newRow("points after PD") << QByteArray("IN;PU0,0;PD0,300,400,300;PU0,0;") << 17.5 << 12.5
                                     << QRectF(0, 0, 10, 7.5);
    // PU100,100 travels 141.42 units = 3.5355 mm. After PR the pair 30,40 is an offset, so the cut
    // is 50 units = 1.25 mm, and 0,0 adds nothing. The extent starts at 2.5 mm because it holds
    // the cut, not the travel from the origin.
    QTest::newRow("relative") << QByteArray("PU100,100;PR;PD30,40,0,0;") << 1.25 << 3.5355
                              << QRectF(2.5, 2.5, 0.75, 1);
    // PA makes 80 a position again: the cut runs from 40 to 80, which is 1 mm. Read as an offset
    // it would be 2 mm.
    QTest::newRow("PA after PR") << QByteArray("PR;PU40,0;PA;PD80,0;") << 1.0 << 1.0 << QRectF(1, 0, 1, 0);
    QTest::newRow("lower case, blanks") << QByteArray("in;pu 0 0;pd 40 0;\n") << 1.0 << 0.0 << QRectF(0, 0, 1, 0);
    // IN puts the position back to 0 and lifts the pen, and the jump itself counts as no travel.
    // PA400,0 is then 10 mm with the pen up.
    QTest::newRow("IN resets position and pen") << QByteArray("PD400,0;IN;PA400,0;") << 10.0 << 10.0
                                                << QRectF(0, 0, 10, 0);
    QTest::newRow("pen select") << QByteArray("IN;SP1;PU0,0;PD40,40;SP0;") << 1.4142 << 0.0 << QRectF(0, 0, 1, 1);
    // The text between LB and @ looks like a move to 99,99. Parsed as one, it would change both
    // the length and the extent.
    QTest::newRow("label with DT terminator") << QByteArray("IN;DT@;PU0,0;LBPD99,99@PD40,0;") << 1.0 << 0.0
                                              << QRectF(0, 0, 1, 0);
}

void tst_JobFile::measure()
{
    QFETCH(QByteArray, hpgl);
    QFETCH(double, downMm);
    QFETCH(double, upMm);
    QFETCH(QRectF, cut);
    const ZRJobFile job = ZRJobFile::fromData(hpgl);
    QVERIFY2(job.isValid(), qPrintable(job.errorString()));
    QVERIFY2(qAbs(job.penDownLengthMm() - downMm) < 0.001, qPrintable(QString::number(job.penDownLengthMm())));
    QVERIFY2(qAbs(job.penUpLengthMm() - upMm) < 0.001, qPrintable(QString::number(job.penUpLengthMm())));
    const QRectF extent = job.extentMm();
    QVERIFY2(qAbs(extent.left() - cut.left()) < 1e-6 && qAbs(extent.top() - cut.top()) < 1e-6
                 && qAbs(extent.width() - cut.width()) < 1e-6 && qAbs(extent.height() - cut.height()) < 1e-6,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(extent.left()).arg(extent.top()).arg(extent.width()).arg(extent.height())));
    // The simulator's measure agrees on what is sent.
    const ZRJobFile::Measure m = ZRJobFile::measure(hpgl);
    // One unit is 1/40 mm = 0.025 mm; measure() returns units where the job returns millimetres.
    QVERIFY(qAbs(m.penDownUnits * 0.025 - downMm) < 0.001);
    QVERIFY(qAbs(m.penUpUnits * 0.025 - upMm) < 0.001);
    // At 10 mm/s cutting and 20 mm/s travel.
    QVERIFY(qAbs(job.estimatedSeconds(10, 20) - (job.penDownLengthMm() / 10 + job.penUpLengthMm() / 20)) < 1e-9);
    // Catches a zero estimate, which the comparison above would accept if both lengths were zero.
    // The row "points after PD" gives 17.5 / 10 + 12.5 / 20 = 2.375 s.
    QVERIFY(job.estimatedSeconds(10, 20) > 0);
}

void tst_JobFile::refused_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("cause");

    QByteArray binary(4096, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The loop below
    // overwrites every byte of the uninitialized array.
    QRandomGenerator random(7);
    for (char &c : binary)
        c = char(random.bounded(256));
    QTest::newRow("random binary") << binary << "not an HPGL file";
    QTest::newRow("text that is no HPGL") << QByteArray("Hello, world.\n") << "not an HPGL file";
    QTest::newRow("empty") << QByteArray() << "empty";
    QTest::newRow("blanks only") << QByteArray(" ;\n") << "no HPGL instruction";
    // ETX ends a label by default in HPGL, but a frame cannot carry it, so the error has to point
    // to DT, which selects another terminator.
    QTest::newRow("LB ended by ETX") << QByteArray("IN;PU0,0;LBHello\x03PD40,0;") << "DT";
    QTest::newRow("LB without terminator") << QByteArray("IN;LBHello") << "DT";
    QTest::newRow("ETX between instructions") << QByteArray("IN;PD40,0;\x03PU0,0;") << "ETX (0x03)";
    // The literal is split because a hex escape takes in every hex digit that follows: "\x020"
    // would be one character. The same goes for the "c" in the DT label row.
    QTest::newRow("STX in parameters") << QByteArray("IN;PD40,\x02" "0;") << "STX (0x02)";
    QTest::newRow("ETX in a DT label") << QByteArray("IN;DT@;LBab\x03" "c@") << "ETX (0x03)";
}

void tst_JobFile::refused()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, cause);
    const ZRJobFile job = ZRJobFile::fromData(data);
    QVERIFY(!job.isValid());
    QVERIFY2(job.errorString().contains(cause), qPrintable(job.errorString()));
    // A refused job fits nowhere, even on an area of 1e9 mm a side, so a caller that checks only
    // the fit is still told no.
    QVERIFY(!job.fitsWorkArea(QSizeF(1e9, 1e9)));
}

void tst_JobFile::workArea_data()
{
    QTest::addColumn<QByteArray>("hpgl");
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<bool>("fits");

    QTest::newRow("inside") << QByteArray("PU40,40;PD400,400;") << QSizeF(20, 20) << true;
    // 800 x 400 units are exactly 20 x 10 mm: the edge belongs to the area. The next row, at 840
    // units = 21 mm, is over it.
    QTest::newRow("on the edge") << QByteArray("PD800,400;") << QSizeF(20, 10) << true;
    QTest::newRow("too wide") << QByteArray("PD840,0;") << QSizeF(20, 20) << false;
    // The cut is only 1 mm wide, but the travel goes to 2000 units = 50 mm. The fit covers pen-up
    // moves, which the extent leaves out.
    QTest::newRow("pen-up travel outside") << QByteArray("PU2000,0;PU0,0;PD40,40;") << QSizeF(20, 20) << false;
    QTest::newRow("negative") << QByteArray("PU-40,0;PD0,0;") << QSizeF(20, 20) << false;
}

void tst_JobFile::workArea()
{
    QFETCH(QByteArray, hpgl);
    QFETCH(QSizeF, area);
    QFETCH(bool, fits);
    const ZRJobFile job = ZRJobFile::fromData(hpgl);
    QVERIFY(job.isValid());
    QCOMPARE(job.fitsWorkArea(area), fits);
    // The explanation mentions the work area exactly when the job does not fit, so the two calls
    // cannot disagree.
    QCOMPARE(job.workAreaProblem(area).contains(QLatin1String("work area")), !fits);
}

void tst_JobFile::cloudRecordsAndPreview()
{
    // A 297 x 210 mm frame: 11880 x 8400 units.
    const ZRJobFile job = ZRJobFile::fromData("IN;PU0,0;PD11880,0,11880,8400,0,8400,0,0;PU;", "frame.plt");
    QVERIFY(job.isValid());
    const QJsonObject info = job.taskFileInfo();
    // Twice 297 + 210 is 1014 mm. toInt() returns 0 for an absent key or a number that is not
    // whole, so each key must match letter for letter and hold a whole number.
    QCOMPARE(info.value("path_length").toInt(), 1014);
    QCOMPARE(info.value("width").toInt(), 297);
    QCOMPARE(info.value("heigth").toInt(), 210);

    ZRJobFile::PreviewOptions options;
    // The area has the same 3:2 shape as the image, at about 2 mm per pixel. The frame then spans
    // roughly 148 x 105 pixels, which leaves the pixel at x = 250 clear of it.
    options.workAreaMm = QSizeF(600, 400);
    const QImage image = job.renderPreview(QSize(300, 200), options);
    QCOMPARE(image.size(), QSize(300, 200));
    // The cut (dark) is drawn, the area is outlined in its own colour, the rest is background.
    int dark = 0, outline = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            dark += c.lightness() < 100 ? 1 : 0;
            // White, grey and black have equal red and green, so a surplus of red picks out the
            // outline alone.
            outline += (c.red() - c.green() > 40) ? 1 : 0;
        }
    QVERIFY(dark > 100);
    QVERIFY(outline > 100);
    QVERIFY(image.pixelColor(250, 20) == QColor(Qt::white));

    const QImage png = QImage::fromData(job.filePreview(), "PNG");
    QVERIFY(!png.isNull());
}

void tst_JobFile::lenientMeasureSkipsWhatTheCutterSkips()
{
    // A label the cutter reads to its ETX: its text is not a move.
    const ZRJobFile::Measure m = ZRJobFile::measure("PD10,0;LBPD99,99\x03PU0,0;");
    // fromData refuses a label ended by ETX, while measure() steps over it and goes on: 10 units
    // down, then 10 units up on the way back to 0.
    QCOMPARE(m.penDownUnits, 10.0);
    QCOMPARE(m.penUpUnits, 10.0);
}

void tst_JobFile::samplesAreAccepted()
{
    const QFileInfoList files = QDir(QStringLiteral(ZR_SAMPLES_DIR)).entryInfoList({"*.plt"}, QDir::Files);
    // Without this an empty or wrong folder would pass, as the loop would check nothing.
    QVERIFY(!files.isEmpty());
    for (const QFileInfo &info : files) {
        const ZRJobFile job = ZRJobFile::fromFile(info.filePath());
        QVERIFY2(job.isValid(), qPrintable(job.errorString()));
        QCOMPARE(job.fileName(), info.fileName());
        QVERIFY(job.penDownLengthMm() > 0);
    }
    // A file that cannot be opened gives an invalid job to be asked about, like refused data.
    QVERIFY(!ZRJobFile::fromFile(QStringLiteral(ZR_SAMPLES_DIR "/no-such.plt")).isValid());
}

QTEST_GUILESS_MAIN(tst_JobFile)
#include "tst_jobfile.moc"
