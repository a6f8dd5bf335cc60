/*
 * Takes a zrctl command from a plug-in file to a working link and on to record reads and the
 * optional cloud registration. load() makes the driver and the link object on it, and the later
 * steps use both, so it has to come first; connectLink(), read() and finishCloud() then turn the
 * library's signals into blocking calls by running a local event loop. Failures become an exit
 * status at the step where they occur, with linkProblem() wording those of the link. startCloud()
 * builds its client on the same link and consumes the token that load() read.
 */
#include "Connection.h"

#include "ExitCode.h"
#include "Options.h"
#include "Output.h"
#include "ZRCloudLink.h"
#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRLink.h"
#include "ZRRecordIO.h"
#include "ZRRecords.h"

// Keeps a reference to the invocation, not a copy, so the invocation must outlive this object.
Connection::Connection(const Invocation &invocation)
    : m_invocation(invocation)
{
}

Connection::~Connection()
{
    // The host owns the driver object; deleting it closes the link. The link
    // goes first so that it reports nothing about its own driver's end.
    m_cloud.reset();
    // The cloud client was built on this link and the link on the driver, so the three go in the
    // reverse of the order they were made. m_loader is a member declared ahead of them and is
    // destroyed after this body, which keeps the plug-in's loader alive while the driver is
    // deleted.
    m_link.reset();
    m_driver.reset();
}

int Connection::load()
{
    // The hint from the command line goes to both locate() and candidates(), so the error lists
    // the places for this very invocation.
    const QString file = ZRPluginLoader::locate(m_invocation.pluginHint);
    if (file.isEmpty()) {
        return fail(ExitFailure, QStringLiteral("the driver plug-in %1 is in none of %2; give it with --plugin PATH "
                                                "or ZR_PLUGIN")
                                     .arg(ZRPluginLoader::fileName(),
                                          ZRPluginLoader::candidates(m_invocation.pluginHint).join(QLatin1String(", "))));
    }
    if (!m_loader.load(file))
        return fail(ExitFailure, m_loader.errorString());
    m_driver.reset(m_loader.createDriver());
    if (!m_driver)
        return fail(ExitFailure, m_loader.errorString());
    // From here on link() is non-null; before this point, or after an earlier return, open(),
    // read() and answers() would work on a null link.
    m_link = std::make_unique<ZRLink>(m_driver.get());
    // An unusable token file is refused before the link opens (a FIFO
    // without being opened, so that nothing waits for a writer).
    QString error;
    if (!m_invocation.cloud.isEmpty() && !m_invocation.cloud.readToken(&m_token, &error))
        return inputError(error);
    return ExitOk;
}

ZRDeviceProperty *Connection::record(const QString &key) const
{
    return ZRRecords::find(m_driver.get(), key);
}

QString Connection::canonicalKey(const QString &key) const
{
    return ZRRecords::canonicalKey(m_driver.get(), key);
}

// Only builds the message and status; it does not look the key up, so callers decide first that no
// record has it.
int Connection::unknownKey(const QString &key) const
{
    return inputError(QStringLiteral("unknown key %1; zrctl list shows the settings").arg(key));
}

// Meant for a link that is down: Failed covers a link that never came up and Lost one that dropped
// later, and only the first carries the doctor advice. Any other state falls to the default and is
// reported by its state text.
QString Connection::linkProblem() const
{
    const LinkTarget &target = m_invocation.link;
    const QString advice = QStringLiteral("; zrctl doctor %1 looks into it").arg(target.option());
    switch (m_link->state()) {
    case ZRLink::Failed:
        // A timeout is worded apart from the other reasons so that the message can name the limit
        // that ran out, in whole seconds: a timeoutMs of 5000 prints as 5 s.
        if (m_link->reason() == ZRLink::TimedOut)
            return QStringLiteral("cannot reach the cutter at %1: no answer within %2 s%3")
                .arg(target.describe()).arg(m_invocation.timeoutMs / 1000).arg(advice);
        return QStringLiteral("cannot reach the cutter at %1: %2%3").arg(target.describe(), m_link->reasonText(), advice);
    case ZRLink::Lost:
        return QStringLiteral("the link to %1 was lost: %2").arg(target.describe(), m_link->reasonText());
    default:
        return QStringLiteral("the link to %1 is not up (%2)").arg(target.describe(), m_link->stateText());
    }
}

int Connection::loadAndOpen()
{
    const int code = load();
    return code == ExitOk ? open() : code;
}

int Connection::open()
{
    return connectLink() ? ExitOk : fail(ExitLink, linkProblem());
}

// Starts the connection and blocks until the link leaves Connecting. The result is read from the
// link itself at the end, so a start that was refused, a failure and a timeout all come back as
// false, with the reason left in the link.
bool Connection::connectLink()
{
    const LinkTarget &target = m_invocation.link;
    const bool started = target.kind == LinkTarget::Tcp
                             ? m_link->connectTcp(target.host, target.port, m_invocation.timeoutMs)
                             : m_link->connectUsb(target.path, m_invocation.timeoutMs);
    // The loop runs only while the outcome is still open. If the attempt was decided inside the
    // connect call, its stateChanged has already been emitted and waiting for another could block
    // for good.
    if (started && m_link->state() == ZRLink::Connecting) {
        QEventLoop loop;
        QObject::connect(m_link.get(), &ZRLink::stateChanged, &loop, [&loop](ZRLink::State state) {
            // A repeated Connecting report must not end the wait; the first other state does,
            // whether up or failed.
            if (state != ZRLink::Connecting)
                loop.quit();
        });
        loop.exec();
    }
    return m_link->isUp();
}

int Connection::read(const QStringList &keys)
{
    // With no keys there is nothing to ask, and success is returned without looking at the link.
    if (keys.isEmpty())
        return ExitOk;
    std::unique_ptr<ZRReadRequest> request(ZRRecordIO::read(m_link.get(), keys, m_invocation.timeoutMs));
    if (!request->isFinished())
        waitFor(request.get(), &ZRReadRequest::finished);
    // The link is checked before the keys, because a link that dropped during the read also leaves
    // keys unanswered; the user then hears of the lost link and not of silent records.
    if (!m_link->isUp())
        return fail(ExitLink, linkProblem());
    const QStringList unanswered = request->unanswered();
    if (!unanswered.isEmpty())
        return fail(ExitLink, QStringLiteral("the cutter at %1 did not answer within %2 s for %3")
                                  .arg(m_invocation.link.describe())
                                  .arg(m_invocation.timeoutMs / 1000)
                                  .arg(unanswered.join(QLatin1String(", "))));
    return ExitOk;
}

// Unlike read(), which reports its failures, this gives just a yes or no: the link must still be
// up after the wait and the request must have succeeded.
bool Connection::answers()
{
    std::unique_ptr<ZRReadRequest> request(
        ZRRecordIO::read(m_link.get(), {QStringLiteral("HEARTBEAT")}, m_invocation.timeoutMs));
    if (!request->isFinished())
        waitFor(request.get(), &ZRReadRequest::finished);
    return m_link->isUp() && request->ok();
}

int Connection::identify(const QStringList &alsoRead)
{
    const int code = read(QStringList{QStringLiteral("DEVICE_INFO")} + alsoRead);
    if (code != ExitOk)
        return code;
    // The model is looked at only after the read above has succeeded. A driver without this record
    // counts as not simulated.
    ZRDeviceProperty *model = record(QStringLiteral("DEVICE_MODEL"));
    m_simulated = model && model->value().toString().contains(QLatin1String("(simulated)"));
    if (m_simulated) {
        // The notice goes to standard error so that it does not mix with a command's results or
        // JSON on standard output.
        err() << "zrctl: talking to a simulated cutter (" << model->value().toString() << ") at "
              << m_invocation.link.describe() << "\n";
        err().flush();
    }
    return ExitOk;
}

// Multiplies the request time limit into the limit for the whole chain: with 10000 ms a request,
// the registration gets 30000 ms.
static constexpr int CloudChainRequests = 3;

int Connection::startCloud()
{
    if (m_invocation.cloud.isEmpty())
        return ExitOk;
    const ZRCloudSettings &settings = m_invocation.cloud;
    m_cloud = std::make_unique<ZRCloudLink>(m_link.get());
    // Connected before start() so that a channel change during the start is reported too. The
    // client is also the context object, so the connection ends with it.
    QObject::connect(m_cloud.get(), &ZRCloudLink::channelChanged, m_cloud.get(), [this](bool open) {
        if (m_invocation.json)
            printJson({{QStringLiteral("event"), QStringLiteral("cloud")},
                       {QStringLiteral("channel"), open ? QStringLiteral("open") : QStringLiteral("closed")}});
        else
            out() << "cloud: channel " << (open ? "open" : "closed") << "\n";
        out().flush();
    });
    if (!m_invocation.json) {
        out() << "cloud: registering as " << settings.code << " at " << settings.api << "\n";
        out().flush();
    }
    // The registration takes two round trips, and one more when the
    // cutter's lookup goes unanswered and is tried again: the chain as a
    // whole gets that many request time limits.
    const bool started = m_cloud->start(settings, m_token, CloudChainRequests * settings.timeoutMs);
    // The token is dropped whether or not the start worked, so this object can start the cloud
    // only once per load().
    m_token.fill(QLatin1Char(' '));
    m_token.clear();
    if (!started)
        return fail(ExitUsage, m_cloud->errorString());
    return ExitOk;
}

void Connection::finishCloud(bool afterJob)
{
    if (!m_cloud)
        return;
    // Each wait is bounded: the registration by the chain's time limit, a
    // work record by the client's request time limit.
    if (!m_cloud->isSettled())
        waitFor(m_cloud.get(), &ZRCloudLink::settled);
    // Looked at after the settling wait, since a record may have become pending meanwhile. As
    // above, the state is tested before waiting: a signal that has already been emitted would not
    // come again.
    if (m_cloud->workRecord() == ZRCloudLink::WorkRecordPending)
        waitFor(m_cloud.get(), &ZRCloudLink::workRecordFinished);
    QString summary = m_cloud->summary();
    if (afterJob && m_cloud->workRecord() == ZRCloudLink::NoWorkRecord)
        summary += QStringLiteral("; no work record");
    if (m_invocation.json)
        printJson({{QStringLiteral("event"), QStringLiteral("cloud")},
                   {QStringLiteral("state"), m_cloud->stateText()},
                   {QStringLiteral("summary"), summary}});
    else
        out() << "cloud: " << summary << "\n";
    out().flush();
}
