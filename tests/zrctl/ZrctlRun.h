// One zrctl process started from the test program's own folder; the test's
// event loop (and with it the simulators it serves) keeps running while
// zrctl works.
#pragma once

#include <QProcess>
#include <QtTest>

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString text() const { return QString::fromLocal8Bit(out + err); }
};

// exitCode stays -1 when zrctl does not start, does not end within ms, or
// crashes.
inline Run runZrctl(const QStringList &args,
                    const QProcessEnvironment &env = QProcessEnvironment(QProcessEnvironment::InheritFromParent),
                    int ms = 30000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    Run run;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] { run.out += process.readAllStandardOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] { run.err += process.readAllStandardError(); });
    process.start(QCoreApplication::applicationDirPath() + "/zrctl", args);
    if (!process.waitForStarted(5000))
        return run;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms)) {
        process.kill();
        process.waitForFinished(2000);
        return run;
    }
    run.out += process.readAllStandardOutput();
    run.err += process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}
