// Costs of the driver's own work, in one process: the job frame (B1), burst
// reassembly (B2), a driver's long life of progress reports, reply dispatch
// (B3), an unterminated read with diagnostics off and on, and driver
// creation (B6).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QPluginLoader>

#include <map>
#include <memory>
#include <vector>

#include "BenchSupport.h"

namespace {

constexpr qsizetype MiB = 1024 * 1024;

// Job texts by size in MiB, made once per process.
const QString &job(qsizetype mebibytes)
{
    static std::map<qsizetype, QString> texts;
    auto it = texts.find(mebibytes);
    if (it == texts.end())
        it = texts.emplace(mebibytes, zrbench::jobText(mebibytes * MiB)).first;
    return it->second;
}

// B1: the write frame of "TASK_PLT" holding a job of 1, 16 or 64 MiB ...
void BM_JobFrame_set_cmd_bytes(benchmark::State &state)
{
    const qsizetype bytes = state.range(0) * MiB;
    std::unique_ptr<ZRCommonInterface> driver(zrbench::newDriver());
    driver->setPlt(job(state.range(0)));
    ZRDeviceProperty *plt = driver->property_ptr("TASK_PLT");
    if (!plt) {
        state.SkipWithError("no TASK_PLT record");
        return;
    }
    for (auto _ : state) {
        QByteArray frame = plt->set_cmd_bytes();
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_JobFrame_set_cmd_bytes)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// ... against the plain conversion of the same text.
void BM_JobFrame_toUtf8(benchmark::State &state)
{
    const qsizetype bytes = state.range(0) * MiB;
    const QString &text = job(state.range(0));
    for (auto _ : state) {
        QByteArray encoded = text.toUtf8();
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_JobFrame_toUtf8)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// B2: one read holding n reply frames, on a driver made for the read (made
// and deleted outside the clock), so that no iteration inherits the reports
// of the one before. Mixed: heartbeat answers, offset readings and progress
// reports in turn; reports: progress reports alone. Every report differs
// from the one before, so none is skipped as a repeat.
QByteArray burst(int frames, bool reportsOnly)
{
    QByteArray bytes;
    for (int i = 0; i < frames; ++i) {
        switch (reportsOnly ? 2 : i % 3) {
        case 0:
            bytes += zrbench::frame("CCMD;1010,2;");
            break;
        case 1:
            bytes += zrbench::frame("CMD;GET11:65036;12:65535;13:0;");
            break;
        default:
            bytes += zrbench::progressReport(i);
            break;
        }
    }
    return bytes;
}

// Every iteration hands bytes to one read of a driver made for it; the
// driver's making and deleting stay outside the clock.
void readOnFreshDrivers(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ZRCommonInterface> driver(zrbench::newDriver());
        state.ResumeTiming();
        driver->slot_usb_read(bytes);
        state.PauseTiming();
        driver.reset();
        state.ResumeTiming();
    }
}

void burstRead(benchmark::State &state, bool reportsOnly)
{
    const int frames = int(state.range(0));
    const QByteArray bytes = burst(frames, reportsOnly);
    readOnFreshDrivers(state, bytes);
    state.SetItemsProcessed(state.iterations() * frames);
}
void BM_BurstRead(benchmark::State &s) { burstRead(s, false); }
void BM_BurstRead_reports(benchmark::State &s) { burstRead(s, true); }
BENCHMARK(BM_BurstRead)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstRead_reports)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Long life: a cutter that reports its progress once a second for a day
// and more. Each report is a read of its own, as it arrives on a link. The
// cost per report over the first 1,000 reports of a fresh driver against
// the cost per report over 1,000 reports after 100,000; arg 1 with the
// driver's diagnostics on (as a host gets it), 0 with them off.
void BM_LongLife(benchmark::State &state)
{
    constexpr int Window = 1000;
    constexpr int Life = 100000;
    const zrbench::DiagnosticsSwitch diagnostics(state.range(0) != 0);
    std::vector<QByteArray> first, late;
    for (int i = 0; i < Window; ++i) {
        first.push_back(zrbench::progressReport(i));
        late.push_back(zrbench::progressReport(Life + i));
    }
    double firstUs = 0, lateUs = 0;
    for (auto _ : state) {
        std::unique_ptr<ZRCommonInterface> driver(zrbench::newDriver());
        QElapsedTimer clock;
        clock.start();
        for (const QByteArray &report : first)
            driver->slot_usb_read(report);
        firstUs = double(clock.nsecsElapsed()) / 1e3 / Window;
        for (int i = Window; i < Life; ++i)
            driver->slot_usb_read(zrbench::progressReport(i));
        clock.restart();
        for (const QByteArray &report : late)
            driver->slot_usb_read(report);
        lateUs = double(clock.nsecsElapsed()) / 1e3 / Window;
        state.SetIterationTime((firstUs + lateUs) * Window / 1e6);
    }
    state.counters["first_us_per_report"] = firstUs;
    state.counters["late_us_per_report"] = lateUs;
    state.counters["late_vs_first"] = lateUs / firstUs;
}
BENCHMARK(BM_LongLife)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Diagnostics: one read of 1 MiB that holds a frame start and no ETX, on a
// driver made for it; arg 0 with the category "zr.device" off, 1 with it on.
void BM_ReadWithoutEtx(benchmark::State &state)
{
    const zrbench::DiagnosticsSwitch diagnostics(state.range(0) != 0);
    const QByteArray bytes = zrbench::unterminated(MiB);
    readOnFreshDrivers(state, bytes);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ReadWithoutEtx)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// B3: one reply dispatched on the full catalogue and on a driver that holds
// only the record it answers. The record is the last of its kind in key
// order, where a walk over the keys finds it last.
struct DispatchCase
{
    const char *name;
    ZRDeviceInterface::ZRDeviceCMDType kind;
};

ZRDeviceProperty *lastRecordOf(ZRCommonInterface *driver, ZRDeviceInterface::ZRDeviceCMDType kind,
                               QByteArray &key)
{
    ZRDeviceProperty *found = nullptr;
    const QList<QByteArray> keys = driver->dynamicPropertyNames();
    for (const QByteArray &k : keys) {
        ZRDeviceProperty *record = driver->property_ptr(k.constData());
        if (record && record->cmd_type() == kind && record->get_cmd_int() != 0
            && record->get_cmd_int() != 27 && record->get_cmd_int() != 125
            && record->value().toStringList().size() < 2) {
            // The first record with a code takes its replies; later ones
            // with the same code never see them.
            bool shadowed = false;
            for (const QByteArray &e : keys) {
                if (e == k)
                    break;
                ZRDeviceProperty *earlier = driver->property_ptr(e.constData());
                if (earlier && earlier->cmd_type() == kind
                    && (earlier->get_cmd_int() == record->get_cmd_int()
                        || earlier->set_cmd_int() == record->get_cmd_int()))
                    shadowed = true;
            }
            if (!shadowed) {
                found = record;
                key = k;
            }
        }
    }
    return found;
}

QString replyFor(const ZRDeviceProperty *record)
{
    const int code = record->get_cmd_int();
    if (record->cmd_type() == ZRDeviceInterface::CMD) {
        QByteArray body = "CMD;GET";
        for (int i = 0; i < qMax(1, record->cmd_len()); ++i)
            body += QByteArray::number(code + i) + ":7;";
        return QString::fromLatin1(zrbench::frame(body));
    }
    QByteArray body = "CCMD;" + QByteArray::number(code) + ",0";
    for (const QString &p : record->param())
        body += ',' + p.toLatin1();
    body += ",7;";
    return QString::fromLatin1(zrbench::frame(body));
}

void dispatch(benchmark::State &state, ZRDeviceInterface::ZRDeviceCMDType kind, bool full)
{
    std::unique_ptr<ZRCommonInterface> catalogue(zrbench::newDriver());
    QByteArray key;
    ZRDeviceProperty *record = lastRecordOf(catalogue.get(), kind, key);
    if (!record) {
        state.SkipWithError("no record of that kind in the catalogue");
        return;
    }
    const QString reply = replyFor(record);
    std::unique_ptr<ZRCommonInterface> single;
    ZRCommonInterface *driver = catalogue.get();
    if (!full) {
        single.reset(new ZRVLT6150MAXCam);
        single->store_record(key.constData(), new ZRDeviceProperty(*record));
        driver = single.get();
    }
    for (auto _ : state)
        driver->decode_cmd(reply);
    state.SetLabel(QStringLiteral("%1 %2 of %3 keys")
                       .arg(QString::fromLatin1(key), reply.mid(1, reply.size() - 2))
                       .arg(driver->dynamicPropertyNames().size())
                       .toStdString());
}

void BM_Dispatch_CMD_full(benchmark::State &s) { dispatch(s, ZRDeviceInterface::CMD, true); }
void BM_Dispatch_CMD_single(benchmark::State &s) { dispatch(s, ZRDeviceInterface::CMD, false); }
void BM_Dispatch_CCMD_full(benchmark::State &s) { dispatch(s, ZRDeviceInterface::CCMD, true); }
void BM_Dispatch_CCMD_single(benchmark::State &s) { dispatch(s, ZRDeviceInterface::CCMD, false); }
BENCHMARK(BM_Dispatch_CMD_full);
BENCHMARK(BM_Dispatch_CMD_single);
BENCHMARK(BM_Dispatch_CCMD_full);
BENCHMARK(BM_Dispatch_CCMD_single);

// B6: driver objects made through the plug-in as a host loads it.
void BM_CreateDrivers(benchmark::State &state)
{
    QPluginLoader loader(QString::fromLocal8Bit(qgetenv("ZR_PLUGIN_FILE")));
    auto *plugin = qobject_cast<ZRDeviceInterface *>(loader.instance());
    if (!plugin) {
        state.SkipWithError(qPrintable(loader.errorString()));
        return;
    }
    QList<ZRDeviceInterface *> drivers;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i)
            drivers.append(plugin->initInstance());
        state.PauseTiming();
        qDeleteAll(drivers);
        drivers.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_CreateDrivers)->Unit(benchmark::kMillisecond);

} // namespace
