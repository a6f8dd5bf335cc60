// A minimal host on the host library: it loads the plug-in, connects over
// TCP, waits for the link, reads the cut speed, cuts one job file and follows
// its progress until the cutter reports it finished.
//
//   zr-example-host-library HOST:PORT JOBFILE [PLUGIN]
#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include <ZRDeviceProperty.h>
#include <ZRHost.h>

// Runs the event loop until done() holds, looking again whenever sender
// emits signal; false when the time is up first.
template <typename Sender, typename Signal>
static bool waitUntil(Sender *sender, Signal signal, const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    while (!done() && limit.isActive())
        loop.exec();
    return done();
}

static int fail(const QString &what)
{
    std::fprintf(stderr, "zr-example-host-library: %s\n", qPrintable(what));
    return 1;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zr.device.debug=false"));
    // The library's own texts (link reasons, job errors) in the system's language.
    ZRHostTranslation::install();
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return fail("usage: zr-example-host-library HOST:PORT JOBFILE [PLUGIN]");
    const QString host = args.at(1).section(':', 0, 0);
    const quint16 port = quint16(args.at(1).section(':', 1).toUInt());

    // 1. Load the plug-in and make a driver; we own it.
    ZRPluginLoader loader;
    if (!loader.load(args.size() > 3 ? args.at(3) : QStringLiteral(ZR_PLUGIN_FILE)))
        return fail(loader.errorString());
    std::unique_ptr<ZRDeviceInterface> driver(loader.createDriver());
    if (!driver)
        return fail(loader.errorString());
    for (const QString &key : driver->userProperty())
        if (ZRDeviceProperty *record = ZRRecords::find(driver.get(), key))
            std::printf("setting %s: %s\n", qPrintable(key), qPrintable(record->label()));

    // 2. Connect and wait for the link: Connected, or Failed with a reason.
    ZRLink link(driver.get());
    QObject::connect(&link, &ZRLink::messageReceived, &link,
                     [](ZRDeviceInterface::ZRDeviceMessage kind, const QString &text) {
        if (kind == ZRDeviceInterface::DevStatus)
            std::printf("link: %s\n", qPrintable(text));
    });
    link.connectTcp(host, port, 5000);
    waitUntil(&link, &ZRLink::stateChanged, [&] { return link.state() != ZRLink::Connecting; }, 10000);
    if (!link.isUp())
        return fail(QStringLiteral("no link: %1").arg(link.reasonText()));

    // 3. Read a setting: the request finishes when the cutter answered or
    // the time is up, and then says which keys stayed unanswered.
    ZRReadRequest *read = ZRRecordIO::read(&link, {QStringLiteral("SP2_SPEED")}, 3000);
    waitUntil(read, &ZRReadRequest::finished, [&] { return read->isFinished(); }, 5000);
    if (!read->ok())
        return fail(read->errorString());
    ZRDeviceProperty *speed = ZRRecords::find(driver.get(), QStringLiteral("SP2_SPEED"));
    std::printf("%s: %s %s\n", qPrintable(speed->label()), qPrintable(ZRValueCheck::displayText(speed)),
                qPrintable(speed->uint()));
    delete read;

    // 4. Start a job: the file is checked (HPGL, no frame bytes) and, before
    // anything is sent, measured against the cutter's work area.
    const ZRJobFile file = ZRJobFile::fromFile(args.at(2));
    if (!file.isValid())
        return fail(file.errorString());
    ZRJob job(&link);
    QObject::connect(&job, &ZRJob::progressChanged, &job, [&] {
        // 5. Progress, as the cutter reports it.
        std::printf("job %s: %d%%, %d of %d copies\n", qPrintable(job.fileName()), job.percent(),
                    job.finishedCopies(), job.copies());
    });
    if (!job.start(file, 1))
        return fail(job.errorString());
    waitUntil(&job, &ZRJob::stateChanged, [&] { return job.hasEnded() || job.state() == ZRJob::Refused; },
              60000);
    if (job.state() != ZRJob::Finished)
        return fail(QStringLiteral("the job ended %1: %2").arg(job.stateText(), job.errorString()));
    std::printf("job finished\n");
    return 0;
}
