// Costs on a live link: idle drivers with their heartbeat (B4) and a large
// job end to end (B5), both against the simulated cutter over loopback.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <sys/resource.h>

#include "BenchSupport.h"

using zrbench::statusOf;
using zrbench::waitFor;
#include "CutterSimulator.h"

namespace {

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void connectTcp(ZRCommonInterface *driver, quint16 port, int heartbeatSeconds)
{
    if (ZRDeviceProperty *record = driver->property_ptr("TCP_PORT"))
        record->setValue(int(port));
    if (ZRDeviceProperty *record = driver->property_ptr("HEARTBEAT"))
        record->setValue(heartbeatSeconds);
    driver->setIPAddress(QStringLiteral("127.0.0.1"));
    driver->connectDevice();
}

// B4: 100 idle drivers, each on its own loopback link to a simulator in
// another process, heartbeat every second. The driver side's CPU time is
// this process's user and system time over the window.
void BM_IdleLinks(benchmark::State &state)
{
    constexpr int Drivers = 100;
    const int seconds = qEnvironmentVariableIntValue("ZR_BENCH_IDLE_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("ZR_BENCH_IDLE_SECONDS")
                            : 60;
    QProcess simulator;
    simulator.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/zr-cutter-sim"));
    simulator.setArguments({QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("--port"), QStringLiteral("0")});
    simulator.start();
    quint16 port = 0;
    waitFor([&] {
        const QByteArray line = simulator.readLine();
        const qsizetype colon = line.lastIndexOf(':');
        if (line.startsWith("listening on") && colon > 0)
            port = quint16(line.mid(colon + 1).trimmed().toUInt());
        return port != 0 || simulator.state() == QProcess::NotRunning;
    }, 10000);
    if (port == 0) {
        state.SkipWithError("zr-cutter-sim did not start");
        return;
    }

    std::vector<std::unique_ptr<ZRCommonInterface>> drivers;
    for (int i = 0; i < Drivers; ++i) {
        drivers.emplace_back(zrbench::newDriver());
        connectTcp(drivers.back().get(), port, 1);
    }
    auto allWorking = [&] {
        for (auto &driver : drivers)
            if (statusOf(driver.get()) != ZRDeviceInterface::Working)
                return false;
        return true;
    };
    if (!waitFor(allWorking, 10000)) {
        state.SkipWithError("not every link came up");
        return;
    }

    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        runEventLoop(seconds * 1000);
        cpu = cpuSeconds() - cpuStart;
        wall = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(wall);
    }
    // The watchdog (30 s) would have ended a link whose heartbeat went unanswered.
    if (!allWorking())
        state.SkipWithError("a link went down during the window");
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
    state.counters["cpu_ms"] = cpu * 1000.0;
    drivers.clear();
    simulator.kill();
    simulator.waitForFinished(5000);
}
BENCHMARK(BM_IdleLinks)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// B5: the simulator runs on a thread of its own; the clock stops when the
// job file's frame is complete there.
struct SimulatorThread
{
    QThread thread;
    CutterSimulator *simulator = nullptr;
    quint16 port = 0;
    std::atomic<qint64> jobFrameAt{0};
    std::atomic<qint64> jobFrameBytes{0};

    SimulatorThread()
    {
        thread.start();
        simulator = new CutterSimulator;
        simulator->moveToThread(&thread);
        QMetaObject::invokeMethod(simulator, [this] {
            simulator->setSpeedUp(1e6);
            simulator->listenTcp(QHostAddress::LocalHost, 0);
            port = simulator->tcpPort();
            QObject::connect(simulator, &CutterSimulator::frameReceived, simulator,
                             [this](const QByteArray &frame) {
                                 if (frame.startsWith('\x02') && frame.contains(";PLT;")) {
                                     jobFrameBytes = frame.size();
                                     jobFrameAt = std::chrono::steady_clock::now().time_since_epoch().count();
                                 }
                             }, Qt::DirectConnection);
        }, Qt::BlockingQueuedConnection);
    }
    ~SimulatorThread()
    {
        QMetaObject::invokeMethod(simulator, [this] { delete simulator; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

constexpr qsizetype JobBytes = 64 * 1024 * 1024;

const QString &job()
{
    static const QString text = zrbench::jobText(JobBytes);
    return text;
}

qint64 now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

void BM_JobEndToEnd_driver(benchmark::State &state)
{
    SimulatorThread sim;
    std::unique_ptr<ZRCommonInterface> driver(zrbench::newDriver());
    connectTcp(driver.get(), sim.port, 2);
    if (!waitFor([&] { return statusOf(driver.get()) == ZRDeviceInterface::Working; }, 5000)) {
        state.SkipWithError("the link did not come up");
        return;
    }
    driver->setPlt(job());
    for (auto _ : state) {
        sim.jobFrameAt = 0;
        const qint64 start = now();
        driver->startTask();
        if (!waitFor([&] { return sim.jobFrameAt.load() != 0; }, 120000)) {
            state.SkipWithError("the job did not arrive");
            break;
        }
        state.SetIterationTime(double(sim.jobFrameAt.load() - start) / 1e9);
        driver->stopTask();
    }
    state.SetBytesProcessed(state.iterations() * JobBytes);
}
BENCHMARK(BM_JobEndToEnd_driver)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JobEndToEnd_plainSocket(benchmark::State &state)
{
    SimulatorThread sim;
    // The same bytes the driver sends: the copies frame, then the job frame.
    std::unique_ptr<ZRCommonInterface> source(zrbench::newDriver());
    source->setPlt(job());
    const QByteArray bytes = source->property_ptr("TASK_COPIES")->set_cmd_bytes()
                             + source->property_ptr("TASK_PLT")->set_cmd_bytes();
    source.reset();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sim.port);
    if (!socket.waitForConnected(5000)) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state) {
        sim.jobFrameAt = 0;
        const qint64 start = now();
        socket.write(bytes);
        if (!waitFor([&] { return sim.jobFrameAt.load() != 0; }, 120000)) {
            state.SkipWithError("the job did not arrive");
            break;
        }
        state.SetIterationTime(double(sim.jobFrameAt.load() - start) / 1e9);
        socket.readAll();
    }
    state.SetBytesProcessed(state.iterations() * JobBytes);
}
BENCHMARK(BM_JobEndToEnd_plainSocket)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
