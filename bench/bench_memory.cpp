// Heap the driver adds, counted by the executable's own malloc family:
//   zr_bench_memory [benchmark options]   B1: peak heap of setPlt + startTask
//                                         for a 64 MiB job, on no link, over
//                                         TCP and over USB (a pseudo-terminal);
//                                         heap growth over a long life of
//                                         progress reports
//   zr_bench_memory --startup [tcp|usb]   B6: loads the plug-in and creates
//                                         100 driver objects, with tcp or usb
//                                         each connected over its own link;
//                                         prints one JSON line
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <QTcpSocket>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "BenchSupport.h"

using zrbench::statusOf;
using zrbench::waitFor;
#include "CountingAllocator.h"

namespace {

// Each measurement reads zrbench::heap::live() as a baseline, does its work, and subtracts that
// baseline from a later live or peak figure. The counters take no driver argument, so whatever
// else allocates between two readings lands in the result; that is why setup comes before the
// baseline. main() chooses one of two paths: --startup runs startup() and ends there, otherwise
// Google Benchmark runs the registered BM_ functions, several of which only pass a selector to
// jobMemory() or conversionMemory(). For jobs over a link, a Sink thread plays the far end, and
// its byte count tells the measuring thread when the job has gone out.
constexpr qsizetype JobBytes = 64 * 1024 * 1024;

// Reads a descriptor dry on a thread of its own into a static buffer, so
// that the sink adds nothing to the heap being measured.
class Sink
{
public:
    // Takes over the descriptor: the destructor closes it, so the caller must not.
    explicit Sink(int fd) : m_fd(fd), m_thread([this] { run(); }) {}
    // On a socket, shutdown() makes a read blocked in run() return, so the join can finish. On a
    // pseudo-terminal the read ends when the other side is closed, which is why jobMemory()
    // destroys the driver before the sink.
    ~Sink()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        // A std::thread destroyed while still joinable ends the process, and run() uses the
        // members until it returns.
        m_thread.join();
    }
    // Counts from construction and is never reset, so comparing it with the size of one job relies
    // on the benchmarks running a single iteration.
    qint64 received() const { return m_received.load(); }

private:
    void run()
    {
        // Shared by all sinks, which does no harm because the bytes are only counted and never
        // looked at.
        static char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // Zero is the end of the stream and a negative value an error; either one ends the
            // thread.
            if (n <= 0)
                return;
            m_received += n;
        }
    }
    int m_fd;
    std::atomic<qint64> m_received{0};
    // Declared last because members are initialised in this order: the thread starts at once and
    // uses m_fd and m_received.
    std::thread m_thread;
};

// NoLink leaves the sink empty, which skips both waits in jobMemory().
enum Link { NoLink, Tcp, Usb };

void jobMemory(benchmark::State &state, Link link)
{
    // Built before the baseline is read, so the storage of the text itself is not counted as
    // added.
    const QString text = zrbench::jobText(JobBytes);
    std::unique_ptr<ZRCommonInterface> driver(zrbench::newDriver());
    std::unique_ptr<Sink> sink;
    int listener = -1;

    if (link == Tcp) {
        // A loopback listener whose one connection the sink drains.
        quint16 listening = 0;
        listener = zrbench::listenOnLoopback(1, listening);
        if (ZRDeviceProperty *port = driver->property_ptr("TCP_PORT"))
            port->setValue(int(listening));
        // Port and address have to be set before connectDevice(), which is given neither.
        driver->setIPAddress(QStringLiteral("127.0.0.1"));
        driver->connectDevice();
        // Blocks without running the event loop, so connectDevice() must already have started the
        // connection by itself.
        const int connection = ::accept(listener, nullptr, nullptr);
        sink = std::make_unique<Sink>(connection);
    } else if (link == Usb) {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the process.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        // ptsname() gives the other side of the pair, which can be opened only after grantpt() and
        // unlockpt(); the driver opens it as if it were the device.
        driver->setUSBPath(QString::fromLocal8Bit(::ptsname(master)));
        driver->connectDevice();
        sink = std::make_unique<Sink>(master);
    }
    // Waiting here keeps the allocations of connecting out of the measured window.
    if (link != NoLink && !waitFor([&] { return statusOf(driver.get()) == ZRDeviceInterface::Working; }, 5000)) {
        state.SkipWithError("the link did not come up");
        return;
    }

    ZRDeviceProperty *copies = driver->property_ptr("TASK_COPIES");
    // The far end must see the copies frame and the PLT frame. The frame built here only for its
    // size is freed before the baseline is read, and resetPeak() keeps its high-water mark out of
    // the result.
    const qint64 expected = (copies ? copies->set_cmd_bytes().size() : 0)
                            + zrbench::frame("PLT;" + text.toLatin1()).size();

    qint64 added = 0;
    qint64 retained = 0;
    for (auto _ : state) {
        const std::size_t before = zrbench::heap::live();
        zrbench::heap::resetPeak();
        driver->setPlt(text);
        driver->startTask();
        // Without this wait the figures could be read while part of the job is still queued for
        // writing.
        if (sink && !waitFor([&] { return sink->received() >= expected; }, 60000)) {
            state.SkipWithError("the job did not reach the far end");
            break;
        }
        // Lets events left by the job run first, so that what they release is not reported as
        // retained.
        QCoreApplication::processEvents();
        added = qint64(zrbench::heap::peak()) - qint64(before);
        // Both sides are cast before subtracting because the result can be negative; unsigned
        // arithmetic would wrap to a huge number.
        retained = qint64(zrbench::heap::live()) - qint64(before);
    }
    state.counters["peak_added_MiB"] = double(added) / (1024.0 * 1024.0);
    // A peak of 128 MiB above the baseline for the 64 MiB job gives 134217728 / 67108864 = 2.0.
    state.counters["peak_per_job_byte"] = double(added) / double(JobBytes);
    state.counters["retained_MiB"] = double(retained) / (1024.0 * 1024.0);
    // The driver goes first so that its end of the link is closed by the time the sink joins its
    // thread.
    driver.reset();
    sink.reset();
    if (listener >= 0)
        ::close(listener);
}

void BM_JobMemory_NoLink(benchmark::State &s) { jobMemory(s, NoLink); }
void BM_JobMemory_Tcp(benchmark::State &s) { jobMemory(s, Tcp); }
void BM_JobMemory_Usb(benchmark::State &s) { jobMemory(s, Usb); }
BENCHMARK(BM_JobMemory_NoLink)->Iterations(1)->Unit(benchmark::kMillisecond);
// Real time is used because much of the run is spent waiting for the link and the sink, which CPU
// time would not show.
BENCHMARK(BM_JobMemory_Tcp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JobMemory_Usb)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// For comparison: the peak of the plain conversions of the same text, and of
// the write frame alone.
void conversionMemory(benchmark::State &state, int which)
{
    const QString text = zrbench::jobText(JobBytes);
    std::unique_ptr<ZRCommonInterface> driver(zrbench::newDriver());
    // Done outside the window: it only gives TASK_PLT the text that the set_cmd_bytes() case
    // converts.
    driver->setPlt(text);
    ZRDeviceProperty *plt = driver->property_ptr("TASK_PLT");
    qint64 added = 0;
    for (auto _ : state) {
        const std::size_t before = zrbench::heap::live();
        zrbench::heap::resetPeak();
        // Selector 0 is toUtf8(), 1 is toLocal8Bit(), and any other value takes the write frame.
        QByteArray bytes = which == 0 ? text.toUtf8() : which == 1 ? text.toLocal8Bit() : plt->set_cmd_bytes();
        benchmark::DoNotOptimize(bytes.data());
        // Capacity rather than size, since a conversion may reserve more than it fills.
        state.counters["capacity_MiB"] = double(bytes.capacity()) / (1024.0 * 1024.0);
        bytes.clear();
        // The peak is a high-water mark, so clearing the bytes first does not lower it.
        added = qint64(zrbench::heap::peak()) - qint64(before);
    }
    state.counters["peak_added_MiB"] = double(added) / (1024.0 * 1024.0);
    state.counters["peak_per_job_byte"] = double(added) / double(JobBytes);
}
void BM_ConversionMemory_toUtf8(benchmark::State &s) { conversionMemory(s, 0); }
void BM_ConversionMemory_toLocal8Bit(benchmark::State &s) { conversionMemory(s, 1); }
void BM_ConversionMemory_set_cmd_bytes(benchmark::State &s) { conversionMemory(s, 2); }
BENCHMARK(BM_ConversionMemory_toUtf8)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversionMemory_toLocal8Bit)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversionMemory_set_cmd_bytes)->Iterations(1)->Unit(benchmark::kMillisecond);

// Long life: the heap a driver gains over 100,000 progress reports (each a
// read of its own), counted from its first report on.
void BM_LongLifeHeap(benchmark::State &state)
{
    constexpr int Life = 100000;
    qint64 grown = 0;
    qsizetype jsonBytes = 0;
    for (auto _ : state) {
        std::unique_ptr<ZRCommonInterface> driver(zrbench::newDriver());
        // The first report comes before the baseline, so allocations made once per driver are not
        // taken for growth.
        driver->slot_usb_read(zrbench::progressReport(0));
        const std::size_t before = zrbench::heap::live();
        for (int i = 1; i <= Life; ++i)
            driver->slot_usb_read(zrbench::progressReport(i));
        grown = qint64(zrbench::heap::live()) - qint64(before);
        // Shows how large the task document is next to the heap growth; without a TASK record the
        // figure stays 0.
        if (ZRDeviceProperty *task = driver->property_ptr("TASK"))
            jsonBytes = QJsonDocument(task->value().toJsonObject()).toJson(QJsonDocument::Compact).size();
    }
    state.counters["heap_growth_KiB"] = double(grown) / 1024.0;
    state.counters["task_json_bytes"] = double(jsonBytes);
}
BENCHMARK(BM_LongLifeHeap)->Iterations(1)->Unit(benchmark::kMillisecond);

long maxRssKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // A high-water mark that never falls, in KiB on Linux. The difference of two readings is 0 if
    // memory stayed below an earlier peak.
    return usage.ru_maxrss;
}

// B6 in a fresh process, so that the load is a real one. With a link, each
// driver connects over its own: TCP to a loopback listener (the kernel
// completes the connections, nobody answers), or USB to a pseudo-terminal
// of its own; the figures are taken once every link is up.
int startup(const std::string &link)
{
    const QString file = QString::fromLocal8Bit(qgetenv("ZR_PLUGIN_FILE"));
    constexpr int Drivers = 100;
    QElapsedTimer clock;
    clock.start();
    QPluginLoader loader(file);
    // Null both when the library fails to load and when its root object does not offer the
    // interface.
    auto *plugin = qobject_cast<ZRDeviceInterface *>(loader.instance());
    const qint64 loadNs = clock.nsecsElapsed();
    if (!plugin) {
        // Errors go to stderr, so stdout carries nothing but the JSON line.
        std::fprintf(stderr, "cannot load %s: %s\n", qPrintable(file), qPrintable(loader.errorString()));
        return 1;
    }

    int listener = -1;
    quint16 port = 0;
    if (link == "tcp") {
        // Nobody accepts these connections, so they stay in the backlog: 2 * 100 leaves room for
        // 200.
        listener = zrbench::listenOnLoopback(2 * Drivers, port);
    }
    QList<int> terminals;

    // Read after the plug-in is loaded, so the per-driver figures leave out the cost of loading.
    const std::size_t heapBefore = zrbench::heap::live();
    const long rssBefore = maxRssKiB();
    QList<ZRDeviceInterface *> drivers;
    clock.restart();
    for (int i = 0; i < Drivers; ++i) {
        ZRDeviceInterface *driver = plugin->initInstance();
        drivers.append(driver);
        if (link == "tcp") {
            if (ZRDeviceProperty *record = driver->property_ptr("TCP_PORT"))
                record->setValue(int(port));
            driver->setIPAddress(QStringLiteral("127.0.0.1"));
            driver->connectDevice();
        } else if (link == "usb") {
            const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
            ::grantpt(master);
            ::unlockpt(master);
            // The masters stay open until the drivers are deleted; closing one earlier would hang
            // up its link.
            terminals.append(master);
            driver->setUSBPath(QString::fromLocal8Bit(::ptsname(master)));
            driver->connectDevice();
        }
    }
    // Includes the connectDevice() calls when a link was asked for.
    const qint64 createNs = clock.nsecsElapsed();
    if (!link.empty()) {
        const bool up = waitFor([&] {
            for (ZRDeviceInterface *driver : drivers)
                if (statusOf(driver) != ZRDeviceInterface::Working)
                    return false;
            return true;
        }, 20000);
        if (!up) {
            std::fprintf(stderr, "not every %s link came up\n", link.c_str());
            return 1;
        }
    }
    // The clock has run on since before the first driver was created, so this covers creation as
    // well as the wait.
    const qint64 upNs = clock.nsecsElapsed();
    const std::size_t heapAfter = zrbench::heap::live();
    const long rssAfter = maxRssKiB();
    qsizetype keys = drivers.first()->dynamicPropertyNames().size();

    clock.restart();
    // Deletes the objects but not the list's own storage, so its 100 pointers still count in
    // heapDeleted.
    qDeleteAll(drivers);
    const qint64 deleteNs = clock.nsecsElapsed();
    // Channels let go of in a signal are deleted from the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    const std::size_t heapDeleted = zrbench::heap::live();
    for (int master : terminals)
        ::close(master);
    if (listener >= 0)
        ::close(listener);

    const QJsonObject result{
        {QStringLiteral("link"), QString::fromStdString(link.empty() ? "none" : link)},
        {QStringLiteral("load_ms"), double(loadNs) / 1e6},
        {QStringLiteral("create_us_per_driver"), double(createNs) / 1e3 / Drivers},
        {QStringLiteral("up_ms_all"), double(upNs) / 1e6},
        {QStringLiteral("delete_us_per_driver"), double(deleteNs) / 1e3 / Drivers},
        {QStringLiteral("heap_KiB_per_driver"), double(heapAfter - heapBefore) / 1024.0 / Drivers},
        {QStringLiteral("rss_KiB_per_driver"), double(rssAfter - rssBefore) / Drivers},
        {QStringLiteral("heap_KiB_left_after_delete"), (double(heapDeleted) - double(heapBefore)) / 1024.0},
        {QStringLiteral("records_per_driver"), double(keys)},
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt gets an argument list of its own and the real one stays untouched for the benchmark
    // library. Both variables must outlive app, which keeps referring to them.
    int qtArgc = 1;
    char name[] = "zr-bench-memory";
    char *qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    zrbench::silenceLog();

    // Handled before Initialize(), since ReportUnrecognizedArguments() would reject the option.
    if (argc > 1 && std::string(argv[1]) == "--startup")
        return startup(argc > 2 ? argv[2] : "");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
