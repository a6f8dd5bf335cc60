// The installed tools on their own: the build is installed into a fresh
// prefix, and the programs there start without the build folder, without
// LD_LIBRARY_PATH and without being told where the plug-in is. The installed
// zrctl then drives the installed simulator: its information and a short job.
#include <QtTest>

#include "ZRDeviceVersion.h"

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString text() const { return QString::fromLocal8Bit(out + err); }
};

// An environment that points at nothing of the build.
QProcessEnvironment cleanEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"ZR_PLUGIN_FILE", "ZR_PLUGIN", "LD_LIBRARY_PATH", "QT_PLUGIN_PATH", "ZR_BUILD_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Runs a program to its end while the test's event loop keeps going.
Run run(const QString &program, const QStringList &args, const QString &workDir, int ms = 60000)
{
    QProcess process;
    process.setProcessEnvironment(cleanEnvironment());
    process.setWorkingDirectory(workDir);
    Run result;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] { result.out += process.readAllStandardOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] { result.err += process.readAllStandardError(); });
    process.start(program, args);
    if (!process.waitForStarted(5000)) {
        result.err = process.errorString().toLocal8Bit();
        return result;
    }
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms)) {
        process.kill();
        process.waitForFinished(2000);
        result.err += "\n(did not end in time)";
        return result;
    }
    result.out += process.readAllStandardOutput();
    result.err += process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

} // namespace

class tst_InstalledTools : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void programsStart_data();
    void programsStart();
    void zrctlDrivesTheInstalledSimulator();

private:
    QString bin(const QString &name) const { return m_prefix.filePath(QStringLiteral("bin/") + name); }

    QTemporaryDir m_prefix;
    QTemporaryDir m_elsewhere; // a working folder unrelated to the prefix and the build
    QProcess m_sim;
    quint16 m_port = 0;
};

void tst_InstalledTools::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    QVERIFY(m_elsewhere.isValid());
    const Run install = run(QStringLiteral(ZR_CMAKE_COMMAND),
                            {"--install", QStringLiteral(ZR_BUILD_DIR), "--prefix", m_prefix.path()},
                            m_elsewhere.path(), 120000);
    QVERIFY2(install.exitCode == 0, qPrintable(install.text()));
    for (const char *tool : {"zrctl", "zr-cutter-sim"})
        QVERIFY2(QFileInfo(bin(tool)).isExecutable(), tool);
    // The plug-in is installed in the lib folder, not beside the programs.
    QVERIFY(!QFileInfo::exists(bin("ZR-VLT6150MAXCam.so")));

    m_sim.setProcessEnvironment(cleanEnvironment());
    m_sim.start(bin("zr-cutter-sim"), {"--port", "0", "--speed-up", "40"});
    QVERIFY2(m_sim.waitForStarted(5000), qPrintable(m_sim.errorString()));
    static const QRegularExpression listening("^listening on 127\\.0\\.0\\.1:(\\d+)$", QRegularExpression::MultilineOption);
    QByteArray announced;
    QVERIFY(QTest::qWaitFor([&] {
        announced += m_sim.readAllStandardOutput();
        return listening.match(QString::fromLatin1(announced)).hasMatch() || m_sim.state() == QProcess::NotRunning;
    }, 10000));
    const QRegularExpressionMatch match = listening.match(QString::fromLatin1(announced));
    QVERIFY2(match.hasMatch(), announced + m_sim.readAllStandardError());
    m_port = quint16(match.captured(1).toUInt());
}

void tst_InstalledTools::cleanupTestCase()
{
    if (m_sim.state() != QProcess::NotRunning) {
        m_sim.terminate();
        if (!m_sim.waitForFinished(3000)) {
            m_sim.kill();
            m_sim.waitForFinished(2000);
        }
    }
}

void tst_InstalledTools::programsStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zrctl --version") << "zrctl" << QStringList{"--version"} << "zrctl " ZRDEVICE_VERSION;
    // zr-records loads the plug-in it is given and prints the records.
    QTest::newRow("zr-records") << "zr-records" << QStringList{"--plugin", "@lib/ZR-VLT6150MAXCam.so"} << "SP1_SPEED";
    QTest::newRow("zr-host --help") << "zr-host" << QStringList{"--help"} << "--plugin";
    QTest::newRow("zr-cloud-sim --help") << "zr-cloud-sim" << QStringList{"--help"} << "--http-port";
}

void tst_InstalledTools::programsStart()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);

    if (!QFileInfo::exists(bin(program)))
        QSKIP("not built in this configuration");
    args.replaceInStrings(QStringLiteral("@lib"), m_prefix.filePath(QStringLiteral("lib")));
    const Run result = run(bin(program), args, m_elsewhere.path());
    // A missing library shows as the loader's message and exit status 127.
    QVERIFY2(result.exitCode == 0, qPrintable(result.text()));
    QVERIFY2(result.text().contains(expected), qPrintable(result.text()));
}

void tst_InstalledTools::zrctlDrivesTheInstalledSimulator()
{
    const QString cutter = QStringLiteral("127.0.0.1:%1").arg(m_port);
    const Run info = run(bin("zrctl"), {"--tcp", cutter, "info"}, m_elsewhere.path());
    QVERIFY2(info.exitCode == 0, qPrintable(info.text()));
    QVERIFY2(info.out.contains("ZR-VLT6150MAXCam"), info.out.constData());

    const Run job = run(bin("zrctl"), {"--tcp", cutter, "job", QStringLiteral(ZR_SAMPLES_DIR "/star.plt")},
                        m_elsewhere.path());
    QVERIFY2(job.exitCode == 0, qPrintable(job.text()));
    QVERIFY2(job.out.contains("finished star.plt: 1 of 1 copies, 100 percent"), job.out.constData());
}

QTEST_GUILESS_MAIN(tst_InstalledTools)
#include "tst_installed_tools.moc"
