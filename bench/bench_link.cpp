// Costs on a live link: idle drivers with their heartbeat (B4), a large job
// end to end (B5) against the simulated cutter and against a receiver that
// only drains the socket, and the longest hold of the event loop while a
// peer floods the link without ever ending a frame.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <limits>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "BenchSupport.h"

using zrbench::statusOf;
using zrbench::waitFor;
#include "CutterSimulator.h"

namespace {

// Adds user and system time of all threads of this process; a child process such as the simulator
// is not included. Only the difference of two calls means anything: 1 s and 250000 µs count as
// 1.25.
double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sleeps in exec() between events, where waitFor() keeps polling processEvents() and would burn
// CPU time of its own. A CPU measurement over a window therefore has to use this function.
void runEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sets the records first, because the connection is opened with what the driver holds when
// connectDevice() is called. A record the catalogue lacks is passed over and leaves the driver as
// it was. The link need not be up on return, so callers wait for the status Working.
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
    // An unset or non-numeric variable reads as 0, so only a positive number replaces the default
    // window of 60 seconds.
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
        // Also stops waiting when the simulator has exited or failed to start, so that this case
        // is reported at once and not after the full 10 seconds; port is then still 0.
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
    // Used twice: before the window to let every connection settle outside the measurement, and
    // after it to reject a figure taken with fewer live links.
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

    // Declared outside the loop because the counters are worked out from them after it.
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        // The whole window is spent here, so the CPU time taken around it is what the drivers'
        // timers and sockets cost.
        runEventLoop(seconds * 1000);
        cpu = cpuSeconds() - cpuStart;
        wall = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(wall);
    }
    // The watchdog (30 s) would have ended a link whose heartbeat went unanswered.
    if (!allWorking())
        state.SkipWithError("a link went down during the window");
    // With 1.5 s of CPU time over a window of 60 s this gives 2.5 percent.
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
    state.counters["cpu_ms"] = cpu * 1000.0;
    // The drivers go before the simulator, so the links are closed from this side and no driver
    // has to handle a vanished peer.
    drivers.clear();
    simulator.kill();
    simulator.waitForFinished(5000);
}
// One iteration is a full window, so the count is fixed at one; otherwise the library could repeat
// it to reach its minimum time.
BENCHMARK(BM_IdleLinks)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// B5: the simulator runs on a thread of its own; the clock stops when the
// job file's frame is complete there.
struct SimulatorThread
{
    QThread thread;
    CutterSimulator *simulator = nullptr;
    quint16 port = 0;
    // Zero means that no job frame has come since the last reset. Written on the simulator's
    // thread and polled on the benchmark's, hence atomic.
    std::atomic<qint64> jobFrameAt{0};
    std::atomic<qint64> jobFrameBytes{0};

    SimulatorThread()
    {
        // The thread has to run before the blocking call below, which returns only when the
        // thread's event loop has executed it.
        thread.start();
        simulator = new CutterSimulator;
        simulator->moveToThread(&thread);
        // Listening inside the simulator's own thread gives its network objects the right thread
        // affinity. The blocking connection holds the constructor until the lambda is done, so
        // port can be read as soon as the object exists.
        QMetaObject::invokeMethod(simulator, [this] {
            simulator->setSpeedUp(1e6);
            simulator->listenTcp(QHostAddress::LocalHost, 0);
            port = simulator->tcpPort();
            QObject::connect(simulator, &CutterSimulator::frameReceived, simulator,
                             [this](const QByteArray &frame) {
                                 // Frames without both marks leave the clock running, so the other
                                 // traffic of the link does not end a measurement.
                                 if (frame.startsWith('\x02') && frame.contains(";PLT;")) {
                                     jobFrameBytes = frame.size();
                                     // The direct connection runs this on the thread that emits
                                     // the signal, so the time is taken on arrival and not after a
                                     // wait in another event queue. It is the same clock as now(),
                                     // which makes the two values comparable.
                                     jobFrameAt = std::chrono::steady_clock::now().time_since_epoch().count();
                                 }
                             }, Qt::DirectConnection);
        }, Qt::BlockingQueuedConnection);
    }
    ~SimulatorThread()
    {
        // A QObject has to be deleted on the thread it lives on, while that thread's event loop
        // still runs. Only then may the loop be ended and joined; destroying a QThread that is
        // still running aborts the program.
        QMetaObject::invokeMethod(simulator, [this] { delete simulator; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

// Length of the job text, which is ASCII and so takes one byte per character in UTF-8. The
// throughput figures count this text and leave out the bytes of framing around it.
constexpr qsizetype JobBytes = 64 * 1024 * 1024;

// Steady clock ticks, unaffected by changes of the system time. Callers divide differences by 1e9
// for seconds, which relies on nanosecond ticks, as the standard library on Linux has them.
qint64 now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Built on the first call and shared by the benchmarks after that. Each calls it before its loop,
// so generating the text is never timed.
const QString &job()
{
    static const QString text = zrbench::jobText(JobBytes);
    return text;
}

void BM_JobEndToEnd_driver(benchmark::State &state)
{
    SimulatorThread sim;
    // Declared after sim and so destroyed before it: the driver's link ends while the simulator is
    // still there.
    std::unique_ptr<ZRCommonInterface> driver(zrbench::newDriver());
    connectTcp(driver.get(), sim.port, 2);
    if (!waitFor([&] { return statusOf(driver.get()) == ZRDeviceInterface::Working; }, 5000)) {
        state.SkipWithError("the link did not come up");
        return;
    }
    driver->setPlt(job());
    for (auto _ : state) {
        // Has to be cleared before the start; the time left by the previous iteration would
        // satisfy the wait at once.
        sim.jobFrameAt = 0;
        const qint64 start = now();
        driver->startTask();
        // The wait also runs the event loop of the driver's thread, which its socket needs to go
        // on sending.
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

// The baseline for the driver's figure: the same bytes to the same simulator, with the frames
// built in advance, so that encoding the job is left out of the time.
void BM_JobEndToEnd_plainSocket(benchmark::State &state)
{
    SimulatorThread sim;
    // The same bytes the driver sends: the copies frame, then the job frame.
    std::unique_ptr<ZRCommonInterface> source(zrbench::newDriver());
    source->setPlt(job());
    const QByteArray bytes = source->property_ptr("TASK_COPIES")->set_cmd_bytes()
                             + source->property_ptr("TASK_PLT")->set_cmd_bytes();
    // Frees the driver and the job it holds before anything is timed.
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
        // Only queues what the kernel does not take; QTcpSocket sends the rest from the event loop
        // that waitFor() runs.
        socket.write(bytes);
        if (!waitFor([&] { return sim.jobFrameAt.load() != 0; }, 120000)) {
            state.SkipWithError("the job did not arrive");
            break;
        }
        state.SetIterationTime(double(sim.jobFrameAt.load() - start) / 1e9);
        // Discards what the simulator has answered, so that it does not pile up in the socket's
        // buffer over the iterations.
        socket.readAll();
    }
    state.SetBytesProcessed(state.iterations() * JobBytes);
}
BENCHMARK(BM_JobEndToEnd_plainSocket)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A loopback listener on a free port, as a raw descriptor.
struct Listener
{
    int fd = -1;
    quint16 port = 0;
    // The kernel completes connections in the backlog by itself, so a client can be connected
    // before anyone calls accept().
    Listener() { fd = zrbench::listenOnLoopback(4, port); }
    ~Listener() { ::close(fd); }
};

// B5 against a receiver that does nothing but drain the socket on a thread
// of its own: the moment its count of bytes reaches what was sent stops the
// clock; the moment the first byte arrives shows how long the sender took
// before it wrote anything.
class Drain
{
public:
    explicit Drain(const Listener &listener)
        : m_thread([this, fd = listener.fd] { run(fd); })
    {
    }
    // The flag alone cannot wake a blocked read(); the shutdown makes it return. The descriptor is
    // closed only after the join, since its number could otherwise be reused while the thread
    // still reads from it.
    ~Drain()
    {
        m_stop = true;
        const int fd = m_fd.load();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        m_thread.join();
        if (fd >= 0)
            ::close(fd);
    }
    // To be called before the sender starts, with nothing under way, because the fields are set
    // one after another. With 100 bytes received so far, expect(50) sets base 100 and target 150:
    // byte 101 sets the first time, byte 150 the last.
    void expect(qint64 bytes)
    {
        m_firstAt = 0;
        m_doneAt = 0;
        m_base = m_received.load();
        m_target = m_base.load() + bytes;
    }
    qint64 firstAt() const { return m_firstAt.load(); }
    qint64 doneAt() const { return m_doneAt.load(); }

private:
    void run(int listener)
    {
        // Blocks until a sender connects; one Drain serves this single connection.
        const int fd = ::accept(listener, nullptr, nullptr);
        m_fd = fd;
        // The content is never looked at; each read overwrites the one before.
        static char buffer[1 << 16];
        while (fd >= 0 && !m_stop) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // Zero is the end of the connection, a negative value an error; both end the thread.
            if (n <= 0)
                return;
            // The atomic += returns the new sum, which counts over all jobs of the connection and
            // is never reset; expect() works relative to it.
            const qint64 total = m_received += n;
            if (m_firstAt.load() == 0 && total > m_base.load())
                m_firstAt = now();
            if (m_doneAt.load() == 0 && total >= m_target.load())
                m_doneAt = now();
        }
    }
    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_received{0};
    std::atomic<qint64> m_base{0};
    // The largest value keeps bytes that arrive before the first expect() from counting as a
    // finished job.
    std::atomic<qint64> m_target{std::numeric_limits<qint64>::max()};
    std::atomic<qint64> m_firstAt{0};
    std::atomic<qint64> m_doneAt{0};
    // Has to stay the last member: members are initialised in order of declaration, and the thread
    // uses the ones above as soon as it starts.
    std::thread m_thread;
};

// The copies frame and the job frame, as startTask sends them.
QByteArray jobBytes()
{
    std::unique_ptr<ZRCommonInterface> source(zrbench::newDriver());
    source->setPlt(job());
    return source->property_ptr("TASK_COPIES")->set_cmd_bytes()
           + source->property_ptr("TASK_PLT")->set_cmd_bytes();
}

void BM_JobToDrain_driver(benchmark::State &state)
{
    // The drain recognises the end of a job by its count of bytes alone, so this has to equal what
    // startTask() sends.
    const qint64 expected = jobBytes().size();
    Listener listener;
    Drain drain(listener);
    std::unique_ptr<ZRCommonInterface> driver(zrbench::newDriver());
    // The receiver never answers: no heartbeat and no watchdog in the way.
    driver->set_watchdog_limit(0);
    connectTcp(driver.get(), listener.port, 3600);
    if (!waitFor([&] { return statusOf(driver.get()) == ZRDeviceInterface::Working; }, 5000)) {
        state.SkipWithError("the link did not come up");
        return;
    }
    driver->setPlt(job());
    double firstByteMs = 0;
    for (auto _ : state) {
        drain.expect(expected);
        const qint64 start = now();
        driver->startTask();
        if (!waitFor([&] { return drain.doneAt() != 0; }, 120000)) {
            state.SkipWithError("the job did not arrive");
            break;
        }
        state.SetIterationTime(double(drain.doneAt() - start) / 1e9);
        // Overwritten by each iteration, so the counter shows the last one and not a mean.
        firstByteMs = double(drain.firstAt() - start) / 1e6;
        driver->stopTask();
    }
    state.counters["first_byte_ms"] = firstByteMs;
    state.SetBytesProcessed(state.iterations() * JobBytes);
}
BENCHMARK(BM_JobToDrain_driver)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The lower bound for the driver's figure: ready-made bytes through a bare QTcpSocket to the same
// drain. The gap between the two is the driver's own share.
void BM_JobToDrain_plainSocket(benchmark::State &state)
{
    const QByteArray bytes = jobBytes();
    Listener listener;
    Drain drain(listener);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, listener.port);
    if (!socket.waitForConnected(5000)) {
        state.SkipWithError("no connection");
        return;
    }
    double firstByteMs = 0;
    for (auto _ : state) {
        drain.expect(bytes.size());
        const qint64 start = now();
        socket.write(bytes);
        if (!waitFor([&] { return drain.doneAt() != 0; }, 120000)) {
            state.SkipWithError("the job did not arrive");
            break;
        }
        state.SetIterationTime(double(drain.doneAt() - start) / 1e9);
        firstByteMs = double(drain.firstAt() - start) / 1e6;
    }
    state.counters["first_byte_ms"] = firstByteMs;
    state.SetBytesProcessed(state.iterations() * JobBytes);
}
BENCHMARK(BM_JobToDrain_plainSocket)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A peer that floods the link with 8 MiB and never ends a frame, on a thread
// of its own. Meanwhile a zero-interval timer ticks on every pass of the
// event loop; the longest gap between two ticks is the longest time that
// anything, a read above all, held the loop. Arg 0: the category
// "zr.device" off; 1: on.
constexpr qsizetype FloodBytes = 8 * 1024 * 1024;

// Both links end in the same three things: a driver that is Working, peer to write the flood to,
// and queue to ask for unread bytes. For USB a pseudo-terminal stands in for the device: the
// driver opens the terminal's side and the flood goes in at the master.
void flood(benchmark::State &state, bool usb)
{
    const zrbench::DiagnosticsSwitch diagnostics(state.range(0) != 0);
    const QByteArray bytes = zrbench::unterminated(FloodBytes);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ZRCommonInterface> driver(zrbench::newDriver());
        driver->set_watchdog_limit(0);
        std::unique_ptr<Listener> listener;
        int peer = -1;  // the descriptor the flood is written to
        int queue = -1; // where the bytes not yet read wait (the terminal's side)
        if (usb) {
            peer = ::posix_openpt(O_RDWR | O_NOCTTY);
            ::grantpt(peer);
            ::unlockpt(peer);
            const char *name = ::ptsname(peer);
            driver->setUSBPath(QString::fromLocal8Bit(name));
            driver->connectDevice();
            // A second descriptor on the terminal the driver reads, used only to ask for the
            // number of waiting bytes. Nothing is read from it, so it takes no data away from the
            // driver.
            queue = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK);
        } else {
            listener = std::make_unique<Listener>();
            connectTcp(driver.get(), listener->port, 3600);
            // Blocks without running the event loop, so the driver's connection attempt has to be
            // under way when connectDevice() returns.
            peer = ::accept(listener->fd, nullptr, nullptr);
        }
        if (!waitFor([&] { return statusOf(driver.get()) == ZRDeviceInterface::Working; }, 5000)) {
            state.SkipWithError("the link did not come up");
            break;
        }
        QTcpSocket *socket = usb ? nullptr : driver->findChild<QTcpSocket *>();
        if (!usb) {
            if (!socket) {
                state.SkipWithError("no socket");
                break;
            }
            // Valid only once the socket is connected, hence after the wait for Working. It stays
            // the socket's property and is not closed here.
            queue = int(socket->socketDescriptor());
        }
        // Bytes can wait in the kernel or, for TCP, in the socket's own read buffer: 4096 there
        // and 1000 here make 5096. Looking at the kernel alone would report the flood as read too
        // early.
        auto unread = [&] {
            int pending = 0;
            ::ioctl(queue, FIONREAD, &pending);
            return qint64(pending) + (socket ? socket->bytesAvailable() : 0);
        };
        state.ResumeTiming();

        std::atomic<bool> written{false};
        // write() blocks when the kernel's buffer is full, and only the event loop on the main
        // thread empties it; on one thread both would stand still.
        std::thread writer([&] {
            for (qsizetype at = 0; at < bytes.size();) {
                // At most 64 KiB a call, and a call may take less, so the position moves on by
                // what was really written.
                const ssize_t n = ::write(peer, bytes.constData() + at, size_t(qMin<qsizetype>(65536, bytes.size() - at)));
                if (n <= 0)
                    break;
                at += n;
            }
            // Set after a failed write as well, so that the wait below can still end.
            written = true;
        });
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        qint64 ticks = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // The gap is read before the restart. Because sinceTick starts just ahead of the
            // timer, the time up to the first tick counts too.
            longest = qMax(longest, sinceTick.nsecsElapsed());
            sinceTick.restart();
            ++ticks;
        });
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        tick.start(0);
        // The order of the two tests matters: the queue can run empty between two writes, so zero
        // unread bytes mean the end only once the writer has finished.
        const bool drained = waitFor([&] { return written.load() && unread() == 0; }, 120000);
        tick.stop();
        const double wallMs = double(clock.nsecsElapsed()) / 1e6;
        writer.join();
        state.PauseTiming();
        if (!drained)
            state.SkipWithError("the flood was not read within 120 s");
        state.counters["longest_hold_ms"] = double(longest) / 1e6;
        state.counters["flood_ms"] = wallMs;
        state.counters["loop_passes"] = double(ticks);
        driver.reset();
        // For TCP queue is the descriptor of the driver's socket, which went with the driver; only
        // the terminal's was opened here.
        if (usb)
            ::close(queue);
        ::close(peer);
        listener.reset();
        // The clock has to be running again at the end of the pass, since the next one begins by
        // pausing it.
        state.ResumeTiming();
    }
}
void BM_Flood_Tcp(benchmark::State &s) { flood(s, false); }
void BM_Flood_Usb(benchmark::State &s) { flood(s, true); }
BENCHMARK(BM_Flood_Tcp)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flood_Usb)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
