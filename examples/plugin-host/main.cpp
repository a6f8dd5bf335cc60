// A minimal host on the bare plug-in interface: it loads the plug-in, creates
// a driver, connects over TCP, waits for the link, reads the cut speed, cuts
// one job file and follows its progress until the cutter reports it finished.
//
//   zr-example-plugin-host HOST:PORT JOBFILE [PLUGIN]
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QTimer>
#include <cstdio>
#include <functional>

#include <ZRDeviceInterface.h>
#include <ZRDeviceProperty.h>

// The driver does all its work in events of this thread: the host runs the
// event loop until a handler says the awaited event came, or the time is up.
struct Waiter
{
    QEventLoop *loop = nullptr;
    void wake() { if (loop) loop->quit(); }
    bool until(const std::function<bool()> &done, int timeoutMs)
    {
        QEventLoop waiting;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &waiting, &QEventLoop::quit);
        limit.start(timeoutMs);
        loop = &waiting;
        while (!done() && limit.isActive())
            waiting.exec();
        loop = nullptr;
        return done();
    }
};

static int fail(const char *what)
{
    std::fprintf(stderr, "zr-example-plugin-host: %s\n", what);
    return 1;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The driver's diagnostics go to the category "zr.device".
    QLoggingCategory::setFilterRules(QStringLiteral("zr.device.debug=false"));
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return fail("usage: zr-example-plugin-host HOST:PORT JOBFILE [PLUGIN]");
    const QString host = args.at(1).section(':', 0, 0);
    const int port = args.at(1).section(':', 1).toInt();

    // 1. Load the plug-in and create a driver; the host owns the driver.
    QPluginLoader loader(args.size() > 3 ? args.at(3) : QStringLiteral(ZR_PLUGIN_FILE));
    auto *root = qobject_cast<ZRDeviceInterface *>(loader.instance());
    if (!root)
        return fail(qPrintable(loader.errorString()));
    ZRDeviceInterface *driver = root->initInstance();

    // The labels come in the language of the system locale.
    for (const QString &key : driver->userProperty())
        if (ZRDeviceProperty *record = driver->property_ptr(key.toLatin1().constData()))
            std::printf("setting %s: %s\n", qPrintable(key), qPrintable(record->label()));

    // 2. Connect. The outcome arrives as a DevStatus message; frames sent
    // before "TCP CONNECTED." are dropped.
    Waiter waiter;
    bool connected = false;
    bool finished = false;
    QObject::connect(driver, &ZRDeviceInterface::message, driver,
                     [&](ZRDeviceInterface::ZRDeviceMessage kind, const QString &text) {
        if (kind == ZRDeviceInterface::DevStatus) {
            std::printf("link: %s\n", qPrintable(text));
            connected = text == QLatin1String("TCP CONNECTED.");
        } else if (kind == ZRDeviceInterface::DevTasK) {
            // 5. Progress: the driver has already stored the report in "TASK".
            const QJsonObject task = driver->property_ptr("TASK")->value().toJsonObject();
            std::printf("job %s: %d%%, %d of %d copies\n", qPrintable(task["FileName"].toString()),
                        task["Percent"].toInt(), task["Finished"].toInt(), task["TaskCopies"].toInt());
            finished = task["Status"].toInt() == 0 && task["Percent"].toInt() == 100;
        }
        waiter.wake();
    });
    driver->setIPAddress(host);
    driver->property_ptr("TCP_PORT")->setValue(port);
    if (!driver->connectDevice() || !waiter.until([&] { return connected; }, 5000))
        return fail("the cutter did not answer");

    // 3. Read a setting: send its read frame, wait for the reply to land.
    ZRDeviceProperty *speed = driver->property_ptr("SP2_SPEED");
    bool replied = false;
    QObject::connect(speed, &ZRDeviceProperty::replied, driver, [&] {
        replied = true;
        waiter.wake();
    });
    driver->sendCMD(speed->get_cmd_bytes());
    if (!waiter.until([&] { return replied; }, 3000))
        return fail("no answer to the read of SP2_SPEED");
    // The editor descriptor's factor turns device units into display units.
    const double factor = speed->property("WIDGET").toJsonObject().value("factor").toDouble(1.0);
    std::printf("%s: %g %s\n", qPrintable(speed->label()), speed->value().toDouble() * factor,
                qPrintable(speed->uint()));

    // 4. Start a job: the job text, the copies, then startTask.
    QFile job(args.at(2));
    if (!job.open(QIODevice::ReadOnly))
        return fail("cannot read the job file");
    driver->setPlt(QString::fromUtf8(job.readAll()));
    driver->property_ptr("TASK_COPIES")->setValue(1);
    driver->startTask();
    if (!waiter.until([&] { return finished || !connected; }, 60000) || !finished)
        return fail("the job did not finish");
    std::printf("job finished\n");

    // Deleting the driver closes its link and frees its records.
    delete driver;
    return 0;
}
