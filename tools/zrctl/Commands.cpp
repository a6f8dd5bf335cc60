/*
 * Runs one zrctl command against a cutter, from checking its input to returning the exit status.
 * runCommand builds a Runner, whose run() loads the driver's records, checks the command, opens
 * the link, identifies the cutter, starts the cloud client if one is wanted, executes the command
 * and then lets the cloud and the link finish. The steps share the session and its records.
 * check() also leaves the parsed writes or the job text for execute(), so it must come first.
 * Output and messages go through two buffered streams that need flushing to be seen.
 */
#include "Commands.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <unistd.h>

#include "Cloud.h"
#include "Interrupt.h"
#include "JobInfo.h"
#include "ProgressDisplay.h"
#include "Session.h"
#include "Values.h"
#include "ZRDeviceProperty.h"

namespace {

// One stream serves the whole process, so a field width left set by one writer carries over to the
// next, and text may stay buffered until a flush.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int fail(int code, const QString &message)
{
    // Flushes normal output first, so that where both streams go to one terminal the message comes
    // after what was printed before it.
    out().flush();
    err() << "zrctl: " << message << "\n";
    err().flush();
    return code;
}

// A record's children: the dynamic properties that hold a record, in order.
QList<QPair<QString, ZRDeviceProperty *>> childrenOf(const ZRDeviceProperty *record)
{
    QList<QPair<QString, ZRDeviceProperty *>> children;
    const QList<QByteArray> names = record->dynamicPropertyNames();
    for (const QByteArray &name : names)
        if (ZRDeviceProperty *child = record->property_ptr(name.constData()))
            children.append({QString::fromLatin1(name), child});
    return children;
}

// A job file is sent as text, so it must be readable and not empty.
bool readJobFile(const QString &path, QString *text, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("job file %1 does not exist").arg(path);
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("job file %1 is not a file").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read job file %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // Trimming serves this test only: a file of blanks or line breaks counts as empty, while the
    // text of any other keeps its outer spaces and breaks.
    if (bytes.trimmed().isEmpty()) {
        *error = QStringLiteral("job file %1 is empty").arg(path);
        return false;
    }
    *text = QString::fromLocal8Bit(bytes);
    return true;
}

// Holds the state of one invocation and serves a single run(): check() appends to m_writes and
// nothing clears it, so a second run would write each pair twice.
class Runner
{
public:
    explicit Runner(const Invocation &inv) : m_inv(inv), m_session(inv) {}

    // A failing step returns its own exit status at once. The order matters: the records must be
    // loaded before check() can look up keys, and the input and the token are checked before the
    // link opens, so bad input costs no contact with the cutter. What finishCloud() finds is
    // printed but does not change the result.
    int run()
    {
        QString error;
        if (!m_session.load(&error))
            return fail(ExitFailure, error);
        const int checked = check();
        if (checked != ExitOk)
            return checked;
        QString token;
        if (m_inv.cloud.enabled() && !readCloudToken(m_inv.cloud, &token, &error))
            return fail(ExitUsage, error);
        if (!m_session.open(&error))
            return fail(ExitLink, error);
        const bool identified = m_session.identify();
        if (m_session.simulated())
            err() << "zrctl: talking to a simulated cutter ("
                  << record(QStringLiteral("DEVICE_MODEL"))->value().toString() << ") at "
                  << m_inv.link.describe() << "\n";
        err().flush();
        if (!identified && m_session.linkLost())
            return fail(ExitLink, QStringLiteral("link lost (%1)").arg(m_session.lostText()));
        // Only info depends on the identification. Other commands go on, so that a stop, say, is
        // still sent to a cutter that did not answer.
        if (!identified && m_inv.command == QLatin1String("info"))
            return fail(ExitLink, QStringLiteral("the cutter at %1 does not answer").arg(m_inv.link.describe()));
        if (m_inv.cloud.enabled())
            startCloud(token);
        token.clear();
        const int result = execute();
        if (m_cloud)
            finishCloud();
        m_session.drain();
        return result;
    }

private:
    ZRDeviceProperty *record(const QString &key) const { return m_session.record(key); }

    // Hands the driver a cloud client, once the cutter's information is in
    // so that the registration carries its PCB number, firmware and id.
    void startCloud(const QString &token)
    {
        m_cloud = std::make_unique<CloudClient>(m_inv.cloud, token);
        // Connected before setNuvelaCloud(), so that a status raised while the driver takes the
        // client is seen. The client is the context object, so the connection ends with it.
        QObject::connect(&m_session, &Session::cloudStatus, m_cloud.get(), [this](const QString &text) {
            m_channelStatus = text;
            if (m_display)
                m_display->end(); // the bar is drawn again at the next progress
            out() << "cloud: " << text << "\n";
            out().flush();
        });
        out() << "cloud: registering as " << m_inv.cloud.code << " at " << m_cloud->apiBase().toDisplayString()
              << "\n";
        out().flush();
        m_session.driver()->setNuvelaCloud(m_cloud.get(), m_inv.cloud.code);
    }

    QJsonObject cloudDocument() const
    {
        ZRDeviceProperty *rec = record(QStringLiteral("DEVICE_CLOUD"));
        // Without a DEVICE_CLOUD record the document is empty, which registered() takes as not
        // registered.
        return rec ? rec->value().toJsonObject() : QJsonObject();
    }

    bool registered() const { return cloudDocument().contains(QStringLiteral("id")); }

    // Gives an unfinished registration up to the cloud's time-out, so that a
    // work record can be filed under the cutter's cloud id.
    void settleRegistration()
    {
        QDeadlineTimer deadline(m_inv.cloud.timeoutMs);
        // Leaves as soon as an id has arrived, no request is waiting or the time is up. A
        // follow-up sent from an answer's handler is counted before that answer is taken off, so a
        // count of zero means that the exchange is over.
        while (!registered() && m_cloud->pending() > 0 && !deadline.hasExpired())
            m_session.wait(10);
    }

    // Lets the requests in flight (the work record among them) leave and be
    // answered, for at most the cloud's time-out, then says how it went.
    void finishCloud()
    {
        QDeadlineTimer deadline(m_inv.cloud.timeoutMs);
        // Unlike settleRegistration(), this waits for every request whether or not an id is there,
        // and under a fresh deadline. A job can therefore spend the time-out twice after the
        // cutting has ended.
        while (m_cloud->pending() > 0 && !deadline.hasExpired())
            m_session.wait(10);
        out() << "cloud: " << cloudSummary() << "\n";
        out().flush();
    }

    // Joins two or three parts: the registration, the channel and, for a job, the work record. A
    // registered cutter might give "registered with id 12 (model 3); channel open".
    QString cloudSummary() const
    {
        QStringList parts;
        const QJsonObject document = cloudDocument();
        if (document.contains(QStringLiteral("id"))) {
            QString text = QStringLiteral("registered with id %1").arg(document.value(QStringLiteral("id")).toInt());
            if (document.contains(QStringLiteral("device_model")))
                text += QStringLiteral(" (model %1)").arg(document.value(QStringLiteral("device_model")).toInt());
            parts << text;
        } else {
            const CloudClient::Outcome lookup = m_cloud->last("GET", QStringLiteral("device"));
            const CloudClient::Outcome creation = m_cloud->last("POST", QStringLiteral("device_model"));
            // A creation with any outcome, even 0, takes precedence over the lookup. A lookup
            // answered 404 and a creation answered 500 give "the creation was answered with HTTP
            // 500", while a lone 404 is reported as the lookup's.
            const CloudClient::Outcome &failed = creation.status >= 0 ? creation : lookup;
            const QString step = creation.status >= 0 ? QStringLiteral("creation") : QStringLiteral("lookup");
            // A negative status means that last() found no outcome; 0 means that the request ended
            // without an HTTP answer.
            if (failed.status < 0)
                parts << QStringLiteral("not registered: no answer yet");
            else if (failed.status == 0)
                parts << QStringLiteral("not registered: no answer within %1 ms").arg(m_inv.cloud.timeoutMs);
            else if (failed.status == 401 || failed.status == 403)
                parts << QStringLiteral("not registered: the cloud refused the token (HTTP %1)").arg(failed.status);
            else
                parts << QStringLiteral("not registered: the %1 was answered with HTTP %2").arg(step).arg(failed.status);
        }
        // The leading space matters: "DISCONNECTED." also ends in "CONNECTED.", and without the
        // space a closed channel would be reported as open.
        if (m_channelStatus.endsWith(QLatin1String(" CONNECTED.")))
            parts << QStringLiteral("channel open");
        else if (m_channelStatus.contains(QLatin1String("DISCONNECTED")))
            parts << QStringLiteral("channel closed");
        else if (m_channelStatus.contains(QLatin1String("ERROR")))
            parts << QStringLiteral("channel failed");
        else
            parts << QStringLiteral("channel not open");
        if (m_inv.command == QLatin1String("job")) {
            const CloudClient::Outcome record = m_cloud->last("POST", QStringLiteral("device_work_records"));
            if (record.status == 200)
                parts << QStringLiteral("work record posted");
            else if (record.status > 0)
                parts << QStringLiteral("work record answered with HTTP %1").arg(record.status);
            else if (record.status == 0)
                parts << QStringLiteral("work record not answered");
            else
                parts << QStringLiteral("no work record");
        }
        return parts.join(QLatin1String("; "));
    }

    // Everything that can be refused without the cutter.
    int check()
    {
        const QString &cmd = m_inv.command;
        const QStringList &args = m_inv.arguments;
        auto usage = [](const QString &message) { return fail(ExitUsage, message); };

        if (cmd == QLatin1String("info") || cmd == QLatin1String("list") || cmd == QLatin1String("pause")
            || cmd == QLatin1String("resume") || cmd == QLatin1String("stop")) {
            if (!args.isEmpty())
                return usage(QStringLiteral("%1 takes no arguments").arg(cmd));
            return ExitOk;
        }
        if (cmd == QLatin1String("get")) {
            if (args.isEmpty())
                return usage(QStringLiteral("get needs at least one KEY"));
            // Checking each key here lets get() use record(key) without a null test.
            for (const QString &key : args)
                if (!record(key))
                    return usage(unknownKeyText(key));
            return ExitOk;
        }
        if (cmd == QLatin1String("set")) {
            if (args.isEmpty())
                return usage(QStringLiteral("set needs at least one KEY=VALUE"));
            for (const QString &arg : args) {
                // Splits at the first '=', so "a=b=c" is key "a" with value "b=c". Both "=5"
                // (position 0) and "speed" (position -1) are refused.
                const int eq = arg.indexOf(QLatin1Char('='));
                if (eq <= 0)
                    return usage(QStringLiteral("'%1' is not KEY=VALUE").arg(arg));
                const QString key = arg.left(eq).trimmed();
                if (!record(key))
                    return usage(unknownKeyText(key));
                QVariant device;
                QString error;
                // Converts to the device value now, so that one bad pair refuses the whole command
                // before any earlier pair has been written.
                if (!parseDisplayValue(record(key), key, arg.mid(eq + 1), &device, &error))
                    return usage(error);
                m_writes.append({key, device});
            }
            return ExitOk;
        }
        if (cmd == QLatin1String("job")) {
            if (args.size() != 1)
                return usage(QStringLiteral("job takes one FILE"));
            QString error;
            if (!readJobFile(args.first(), &m_jobText, &error))
                return usage(error);
            return ExitOk;
        }
        if (cmd == QLatin1String("jog")) {
            if (args.size() != 2 || (args[0] != QLatin1String("x") && args[0] != QLatin1String("y"))
                || (args[1] != QLatin1String("+") && args[1] != QLatin1String("-")))
                return usage(QStringLiteral("jog takes an axis and a direction: jog (x|y) (+|-)"));
            return ExitOk;
        }
        return usage(QStringLiteral("unknown command '%1'; try zrctl --help").arg(cmd));
    }

    static QString unknownKeyText(const QString &key)
    {
        return QStringLiteral("unknown key %1; zrctl list shows the settings").arg(key);
    }

    int execute()
    {
        const QString &cmd = m_inv.command;
        if (cmd == QLatin1String("info"))
            return info();
        if (cmd == QLatin1String("list"))
            return list();
        if (cmd == QLatin1String("get"))
            return get();
        if (cmd == QLatin1String("set"))
            return set();
        if (cmd == QLatin1String("job"))
            return job();
        if (cmd == QLatin1String("jog"))
            return jog();
        // What is left is pause, resume or stop, since check() has refused the names it does not
        // know.
        return control();
    }

    // "150 (mm/s)  (device 100)": display value, unit, and the device value when it differs.
    static QString shown(ZRDeviceProperty *rec)
    {
        const QString display = displayValue(rec);
        const QString device = deviceValue(rec->value());
        QString text = display;
        if (!rec->uint().isEmpty())
            text += QLatin1Char(' ') + rec->uint();
        if (device != display)
            text += QStringLiteral("  (device %1)").arg(device);
        return text;
    }

    // A group prints its label and then its children two columns further in. The key column
    // shrinks by the indent, as in 2 + 20 or 4 + 18, so for keys that fit, the label starts at the
    // same place at each depth.
    void printRecord(const QString &key, ZRDeviceProperty *rec, int indent)
    {
        const QString pad(indent, QLatin1Char(' '));
        const auto children = childrenOf(rec);
        // A field width holds for everything written after it, so it is put back to 0 before the
        // separating space, which would otherwise be padded to the full column.
        out() << pad << qSetFieldWidth(22 - indent) << Qt::left << key << qSetFieldWidth(0) << " ";
        if (!children.isEmpty()) {
            out() << rec->label() << (rec->uint().isEmpty() ? QString() : QLatin1Char(' ') + rec->uint()) << "\n";
            for (const auto &child : children)
                printRecord(child.first, child.second, indent + 2);
            return;
        }
        out() << qSetFieldWidth(22) << rec->label() << qSetFieldWidth(0) << " " << shown(rec)
              << (m_session.readSource(rec) ? "" : "  (not read from the cutter)") << "\n";
    }

    // The records behind a list of keys, groups opened into their parts.
    QList<ZRDeviceProperty *> leaves(const QStringList &keys) const
    {
        QList<ZRDeviceProperty *> result;
        for (const QString &key : keys) {
            ZRDeviceProperty *rec = record(key);
            if (!rec)
                continue;
            const auto children = childrenOf(rec);
            // A group without a read source of its own is replaced by its children, while a group
            // that has one stays whole. Only one level is opened: a child that is itself a group
            // is added as it stands.
            if (!children.isEmpty() && !m_session.readSource(rec))
                for (const auto &child : children)
                    result << child.second;
            else
                result << rec;
        }
        return result;
    }

    void warnUnanswered(const QList<ZRDeviceProperty *> &unanswered)
    {
        for (ZRDeviceProperty *rec : unanswered)
            err() << "zrctl: the cutter did not answer for " << rec->label() << "; its value is not current\n";
        err().flush();
    }

    // Only the unique id is requested from the cutter here; the other lines print what the records
    // already hold. The value of DEVICE_INFO is itself a list of record keys, and a key without a
    // record is skipped.
    int info()
    {
        if (ZRDeviceProperty *unique = record(QStringLiteral("DEVICE_UNIQUE_ID")))
            warnUnanswered(m_session.read({unique}));
        ZRDeviceProperty *info = record(QStringLiteral("DEVICE_INFO"));
        out() << info->label() << " (" << m_inv.link.describe() << ")\n";
        QStringList keys = info->value().toStringList();
        keys << QStringLiteral("DEVICE_UNIQUE_ID");
        for (const QString &key : std::as_const(keys))
            if (ZRDeviceProperty *rec = record(key))
                out() << "  " << qSetFieldWidth(22) << Qt::left << rec->label() << qSetFieldWidth(0)
                      << " " << deviceValue(rec->value()) << "\n";
        return ExitOk;
    }

    int list()
    {
        const QStringList user = m_session.driver()->userProperty();
        const QStringList system = m_session.driver()->sysProperty();
        warnUnanswered(m_session.read(leaves(user + system)));
        auto section = [this](const QString &title, const QStringList &keys) {
            out() << title << "\n";
            for (const QString &key : keys)
                if (ZRDeviceProperty *rec = record(key))
                    printRecord(key, rec, 2);
        };
        section(QStringLiteral("User settings"), user);
        out() << "\n";
        section(QStringLiteral("System information"), system);
        return ExitOk;
    }

    int get()
    {
        warnUnanswered(m_session.read(leaves(m_inv.arguments)));
        for (const QString &key : m_inv.arguments)
            printRecord(key, record(key), 0);
        return ExitOk;
    }

    // Sends the writes first, then reads the same records back and judges each by the status the
    // cutter answered, by whether the read-back came and by whether it holds the value written. A
    // failure sets the result but does not end the loop, so the user hears about the remaining
    // keys too.
    int set()
    {
        int result = ExitOk;
        QList<QPair<ZRDeviceProperty *, int>> answers;
        QList<ZRDeviceProperty *> written;
        for (const auto &write : std::as_const(m_writes)) {
            ZRDeviceProperty *rec = record(write.first);
            rec->setValue(write.second);
            // Connected before the command is sent, so that its answer cannot be missed. The
            // status is only collected here and is judged after the read-back.
            QObject::connect(rec, &ZRDeviceProperty::retStatus, rec,
                             [&answers, rec](int status) { answers.append({rec, status}); });
            m_session.send(rec->set_cmd_bytes());
            written << rec;
        }
        const QList<ZRDeviceProperty *> unanswered = m_session.read(written);
        if (m_session.linkLost())
            return fail(ExitLink, QStringLiteral("link lost while writing (%1)").arg(m_session.lostText()));

        for (const auto &write : std::as_const(m_writes)) {
            ZRDeviceProperty *rec = record(write.first);
            QObject::disconnect(rec, &ZRDeviceProperty::retStatus, rec, nullptr);
            for (const auto &answer : std::as_const(answers)) {
                if (answer.first == rec && answer.second != 0) {
                    err() << "zrctl: the cutter refused " << write.first << " (answer " << answer.second << ")\n";
                    result = ExitFailure;
                }
            }
            // This case is tested first because a record without a read source has nothing to
            // compare. It reports the value sent and does not by itself count as a failure.
            if (!m_session.readSource(rec)) {
                out() << write.first << " = " << displayValue(rec, write.second)
                      << " written (it cannot be read back)\n";
            } else if (unanswered.contains(rec)) {
                err() << "zrctl: " << write.first << " was written but the cutter did not answer the read-back\n";
                result = ExitFailure;
            } else if (!sameDeviceValue(rec, write.second, rec->value())) {
                // The value sent comes from m_writes, because the record is taken to hold the
                // read-back by now.
                err() << "zrctl: " << write.first << ": wrote " << displayValue(rec, write.second) << " (device "
                      << deviceValue(write.second) << "), the cutter holds " << shown(rec) << "\n";
                result = ExitFailure;
            } else {
                out() << write.first << " = " << shown(rec) << "\n";
            }
        }
        return result;
    }

    int control()
    {
        const QString &cmd = m_inv.command;
        // Any name but pause and resume ends up as TASK_STOP, which rests on check() and execute()
        // letting only these three commands get here.
        const QString key = cmd == QLatin1String("pause")    ? QStringLiteral("TASK_PAUSE")
                            : cmd == QLatin1String("resume") ? QStringLiteral("TASK_RESUME")
                                                             : QStringLiteral("TASK_STOP");
        ZRDeviceProperty *rec = record(key);
        if (!rec)
            return fail(ExitFailure, QStringLiteral("this driver has no %1 command").arg(cmd));
        m_session.send(rec->set_cmd_bytes());
        if (cmd == QLatin1String("stop"))
            m_session.driver()->stopTask();
        out() << cmd << " sent\n";
        return ExitOk;
    }

    int jog()
    {
        // The step is 1 or -1 on one axis and 0 on the other: "jog y -" becomes move(0, -1).
        const int step = m_inv.arguments[1] == QLatin1String("+") ? 1 : -1;
        if (m_inv.arguments[0] == QLatin1String("x"))
            m_session.driver()->move(step, 0);
        else
            m_session.driver()->move(0, step);
        out() << "jog " << m_inv.arguments.join(QLatin1Char(' ')) << " sent\n";
        return ExitOk;
    }

    int job();

    Invocation m_inv;
    Session m_session;
    // Declared after the session: the client goes first, abandoning what is
    // still in flight, and the driver after it.
    std::unique_ptr<CloudClient> m_cloud;
    QString m_channelStatus;
    // Points at a local of job() while the bar is in use and is null otherwise.
    ProgressDisplay *m_display = nullptr;
    QList<QPair<QString, QVariant>> m_writes;
    QString m_jobText;
};

// Status field of a progress report for a job the cutter has stopped.
constexpr int CutterStoppedStatus = 3;

// Prepares the records, starts the job and turns an event loop until something ends it: a report
// of 100 percent or of a stop, a lost link, silence for stallMs, or an interrupt. Each of these
// calls end(), which notes the exit status and the reason and leaves the loop. The steps after the
// loop choose by that status whether to stop the cutter and what to print.
int Runner::job()
{
    ZRDeviceInterface *driver = m_session.driver();
    const QString fileName = QFileInfo(m_inv.arguments.first()).fileName();
    // Mode, copies, job text and file information are set before startTask(), which takes no
    // arguments and so has to work from what the driver already holds.
    if (ZRDeviceProperty *mode = record(QStringLiteral("TASK_MODE")))
        mode->setValue(m_inv.qr ? 1 : 0);
    if (ZRDeviceProperty *copies = record(m_inv.qr ? QStringLiteral("QRCODE_COPIES") : QStringLiteral("TASK_COPIES")))
        copies->setValue(m_inv.copies);
    driver->setPlt(m_jobText);
    // The work record the driver files with the cloud takes its path length
    // and page size from here.
    if (ZRDeviceProperty *fileInfo = record(QStringLiteral("TASK_FILE_INFO")))
        fileInfo->setValue(jobFileInfo(m_jobText));

    ProgressDisplay display(out(), ::isatty(STDOUT_FILENO));
    m_display = &display;
    bool cutterStopped = false;
    QString ending;
    int exitCode = ExitOk;

    QEventLoop loop;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(m_inv.stallMs);
    QTimer ticker;
    ticker.setInterval(1000);
    Interrupt interrupt;

    auto end = [&](int code, const QString &why) {
        exitCode = code;
        ending = why;
        loop.quit();
    };
    QObject::connect(&m_session, &Session::progressed, &loop, [&](const QString &) {
        ZRDeviceProperty *task = record(QStringLiteral("TASK"));
        if (!task)
            return;
        const QJsonObject job = task->value().toJsonObject();
        display.update(job.value(QStringLiteral("Percent")).toInt(), job.value(QStringLiteral("Finished")).toInt(),
                       job.value(QStringLiteral("TaskCopies")).toInt());
        // Each report restarts the silence limit, even one that shows no progress, so a slow job
        // that keeps reporting is not taken for stalled.
        stall.start();
        // The percentage is tested before the status, so a report of 100 percent that also carries
        // the stopped status counts as finished.
        if (display.percent() >= 100) {
            end(ExitOk, QString());
        } else if (job.value(QStringLiteral("Status")).toInt() == CutterStoppedStatus) {
            // Silence ends with the same exit status, so this flag is what tells the two apart
            // below: a cutter that has stopped by itself is not sent TASK_STOP.
            cutterStopped = true;
            end(ExitJobStopped, QStringLiteral("the cutter stopped the job"));
        }
    });
    QObject::connect(&m_session, &Session::lost, &loop, [&](const QString &text) {
        end(ExitLink, QStringLiteral("the link was lost (%1)").arg(text));
    });
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        end(ExitJobStopped, QStringLiteral("the cutter reported nothing for %1 s").arg(m_inv.stallMs / 1000));
    });
    QObject::connect(&interrupt, &Interrupt::interrupted, &loop, [&](int) {
        end(ExitInterrupted, QStringLiteral("interrupted, and stopped on the cutter"));
    });
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] { display.tick(); });

    out() << "cutting " << fileName << ", " << m_inv.copies << (m_inv.copies == 1 ? " copy" : " copies")
          << (m_inv.qr ? " (QR-code job)" : "") << "\n";
    out().flush();
    driver->startTask();
    if (m_inv.qr) {
        // A QR-code job's start sends only its copies; the job data follows.
        if (ZRDeviceProperty *qr = record(QStringLiteral("QR_PLT"))) {
            qr->setValue(m_jobText);
            m_session.send(qr->set_cmd_bytes());
        }
    }
    display.start(m_inv.copies);
    stall.start();
    ticker.start();
    // A loss during the start may have been signalled already, and quit() does nothing to a loop
    // that is not yet running. The state is therefore tested here; otherwise exec() would sit
    // until the stall timer ended it with the wrong reason.
    if (m_session.linkLost())
        end(ExitLink, QStringLiteral("the link was lost (%1)").arg(m_session.lostText()));
    else
        loop.exec();
    ticker.stop();
    display.end();
    // The display is a local, and a cloud status may still arrive after job() has returned, while
    // finishCloud() waits. The handler set up in startCloud() must then find null here.
    m_display = nullptr;
    const QString elapsed = ProgressDisplay::clock(display.elapsedMs());

    // A job the cutter may still be running is stopped there too.
    if (exitCode == ExitInterrupted || (exitCode == ExitJobStopped && !cutterStopped))
        if (ZRDeviceProperty *stop = record(QStringLiteral("TASK_STOP")))
            m_session.send(stop->set_cmd_bytes());
    // stopTask files the work record, which needs the cutter's cloud id.
    if (m_cloud)
        settleRegistration();
    // Runs for every ending, a lost link included, although that one sends the cutter no
    // TASK_STOP.
    driver->stopTask();

    if (exitCode == ExitOk) {
        out() << "finished " << fileName << ": " << display.finished() << " of " << display.copies()
              << " copies, 100 percent in " << elapsed << "\n";
        return ExitOk;
    }
    out() << "stopped at " << display.percent() << " percent after " << elapsed << " (" << display.finished()
          << " of " << display.copies() << " copies): " << ending << "\n";
    return exitCode;
}

} // namespace

int runCommand(const Invocation &invocation)
{
    Runner runner(invocation);
    const int code = runner.run();
    // Commands such as get and list leave their text in the buffer, so both streams are flushed
    // here before the status goes back to the caller.
    out().flush();
    err().flush();
    return code;
}
