// The job file information zrctl hands the driver: cut length and extent of
// the cuts in millimetres, from HPGL in plotter units of 0.025 mm.
#include <QtTest>

#include "JobInfo.h"

class tst_ZrctlJobInfo : public QObject
{
    Q_OBJECT
private slots:
    void measures_data();
    void measures();
};

void tst_ZrctlJobInfo::measures_data()
{
    QTest::addColumn<QString>("hpgl");
    QTest::addColumn<int>("pathLength");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    // 400 units are 10 mm.
    QTest::newRow("absolute square") << "IN;PU400,400;PD800,400,800,800,400,800,400,400;PU0,0;" << 40 << 10 << 10;
    // The sides are 800 + 400 + 800 + 400 = 2400 units, which is 60 mm. Read as absolute
    // coordinates, the same numbers would give another shape.
    QTest::newRow("relative rectangle") << "IN;PU0,0;PR;PD800,0,0,400,-800,0,0,-400;" << 60 << 20 << 10;
    // Two cuts of 400 units make 20 mm, but the extent spans both of them and the gap: 4400 units
    // or 110 mm across, 4000 units or 100 mm up.
    QTest::newRow("pen-up moves do not count")
        << "IN;PU0,0;PD400,0;PU4000,4000;PD4400,4000;" << 20 << 110 << 100;
    // The diagonal is the root of 1200² + 1600², 2000 units or 50 mm.
    QTest::newRow("lower case, spaces and a diagonal") << "in;pu 0 0;pd 1200 1600;" << 50 << 30 << 40;
    QTest::newRow("label text is skipped") << "IN;PU0,0;LBPD4000,4000\x03;PD400,0;" << 10 << 10 << 0;
    QTest::newRow("IN resets origin and absolute moves") << "PR;PD400,0;IN;PD400,0,400,400;" << 30 << 10 << 10;
    QTest::newRow("nothing cut") << "IN;PU400,400;PU800,800;SP0;" << 0 << 0 << 0;
    QTest::newRow("not HPGL") << "hello, world" << 0 << 0 << 0;
}

void tst_ZrctlJobInfo::measures()
{
    QFETCH(QString, hpgl);
    QFETCH(int, pathLength);
    QFETCH(int, width);
    QFETCH(int, height);

    const QJsonObject info = jobFileInfo(hpgl);
    // The default of -1 makes a missing key fail, even in the rows that expect 0.
    QCOMPARE(info.value("path_length").toInt(-1), pathLength);
    QCOMPARE(info.value("width").toInt(-1), width);
    QCOMPARE(info.value("heigth").toInt(-1), height);
}

QTEST_MAIN(tst_ZrctlJobInfo)
#include "tst_zrctl_jobinfo.moc"
