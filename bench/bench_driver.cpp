// Costs of the driver's own work, in one process: the job frame (B1), burst
// reassembly (B2), reply dispatch (B3) and driver creation (B6).
#include <benchmark/benchmark.h>

#include <QPluginLoader>

#include <memory>

#include "BenchSupport.h"

namespace {

constexpr qsizetype JobBytes = 64 * 1024 * 1024;

const QString &job()
{
    static const QString text = zrbench::jobText(JobBytes);
    return text;
}

// B1: the write frame of "TASK_PLT" holding a 64 MiB job ...
void BM_JobFrame_set_cmd_bytes(benchmark::State &state)
{
    std::unique_ptr<ZRCommonInterface> driver(zrbench::newDriver());
    driver->setPlt(job());
    ZRDeviceProperty *plt = driver->property_ptr("TASK_PLT");
    if (!plt) {
        state.SkipWithError("no TASK_PLT record");
        return;
    }
    for (auto _ : state) {
        QByteArray frame = plt->set_cmd_bytes();
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(state.iterations() * JobBytes);
}
BENCHMARK(BM_JobFrame_set_cmd_bytes)->Unit(benchmark::kMillisecond);

// ... against the plain conversion of the same text.
void BM_JobFrame_toUtf8(benchmark::State &state)
{
    const QString &text = job();
    for (auto _ : state) {
        QByteArray bytes = text.toUtf8();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * JobBytes);
}
BENCHMARK(BM_JobFrame_toUtf8)->Unit(benchmark::kMillisecond);

// B2: one read holding n reply frames: heartbeat answers, offset readings and
// progress reports, each report a new one so that none is skipped as a repeat.
QByteArray burst(int frames, int &serial)
{
    QByteArray bytes;
    for (int i = 0; i < frames; ++i) {
        switch (i % 3) {
        case 0:
            bytes += zrbench::frame("CCMD;1010,2;");
            break;
        case 1:
            bytes += zrbench::frame("CMD;GET11:65036;12:65535;13:0;");
            break;
        default:
            bytes += zrbench::frame("CCMD;66,1,job.plt,100000," + QByteArray::number(++serial % 100000)
                                    + ",42.5,a,b,c;");
            break;
        }
    }
    return bytes;
}

void BM_BurstRead(benchmark::State &state)
{
    const int frames = int(state.range(0));
    std::unique_ptr<ZRCommonInterface> driver(zrbench::newDriver());
    int serial = 0;
    const QByteArray bytes = burst(frames, serial);
    for (auto _ : state)
        driver->slot_usb_read(bytes);
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_BurstRead)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
