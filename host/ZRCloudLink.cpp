/*
 * Follows a cutter's cloud registration, channel and work record by listening to the driver's
 * requests and stored data instead of sending requests itself. The client passes each request on
 * to the platform client and reports its start and its answer as signals. The link turns those
 * signals, the driver's "DEVICE_CLOUD" value, the classified link events and one timer into flags,
 * from which update() derives the state. Registration counts as done when an id appears in that
 * value, not when a particular answer arrives. start() must run first, and a failed state holds
 * until start() is called again.
 */
#include "ZRCloudLink.h"

#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRLink.h"
#include "ZRMessages.h"

namespace {
const QString DevicePath = QStringLiteral("device");
const QString ModelPath = QStringLiteral("device_model");
const QString WorkRecordPath = QStringLiteral("device_work_records");
} // namespace

// ---- client --------------------------------------------------------------

ZRCloudClient::ZRCloudClient(QObject *parent)
    : NuvelaCloud(parent)
{
}

void ZRCloudClient::customRequest(const QString &path, QByteArray method, QJsonObject body, Callback callback)
{
    // Counted before the request is handed on, so a callback run from inside that call still finds
    // its own request in the count.
    ++m_pending;
    ++m_sent;
    emit requestSent(method, path);
    // The answer may come after the client is gone, and the driver's callback may itself delete
    // it, so the pointer is tested both before and after that callback.
    const QPointer<ZRCloudClient> self(this);
    NuvelaCloud::customRequest(path, method, std::move(body),
                               [self, path, method, callback = std::move(callback)](QNetworkReply *reply, bool ok) {
        const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        // Recorded before the callback runs, so last() already knows this answer there. Entries
        // are added as answers arrive.
        if (self)
            self->m_outcomes.append({method, path, status});
        // The driver's handler runs first: a request it sends from there is
        // counted before this one is taken off.
        if (callback)
            callback(reply, ok);
        if (!self)
            return;
        // Taken off before the signal, so slots of answered() see a count without this request.
        --self->m_pending;
        emit self->answered(method, path, status);
    });
}

ZRCloudClient::Outcome ZRCloudClient::last(const QByteArray &method, const QString &path) const
{
    // Searches from the newest entry back. Without a match the status is -1, which stays distinct
    // from 0, an answer without HTTP status.
    for (auto it = m_outcomes.crbegin(); it != m_outcomes.crend(); ++it)
        if (it->method == method && it->path == path)
            return *it;
    return {method, path, -1};
}

// ---- link ----------------------------------------------------------------

ZRCloudLink::ZRCloudLink(ZRLink *link, QObject *parent)
    : QObject(parent), m_link(link)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &ZRCloudLink::onDeadline);
    if (link)
        connect(link, &ZRLink::classified, this, [this](ZRMessages::Event e, const QString &) { onLinkEvent(int(e)); });
}

ZRCloudLink::~ZRCloudLink()
{
    // Cuts the watch while the members still exist; QObject's own destructor would do so only
    // after they are destroyed.
    QObject::disconnect(m_documentWatch);
}

bool ZRCloudLink::start(const ZRCloudSettings &settings, const QString &token, int chainTimeoutMs)
{
    ZRDeviceInterface *driver = m_link ? m_link->driver() : nullptr;
    m_registered = false;
    m_channelOpen = false;
    m_workRecord = NoWorkRecord;
    m_error.clear();
    if (!driver) {
        fail(tr("There is no driver to register."));
        return false;
    }
    const QString problem = settings.problem();
    if (!problem.isEmpty()) {
        fail(problem);
        return false;
    }
    // The client is made and connected once and reused by later starts; connecting again would
    // deliver each answer twice.
    if (!m_client) {
        m_client = new ZRCloudClient(this);
        connect(m_client, &ZRCloudClient::answered, this, &ZRCloudLink::onAnswer);
        connect(m_client, &ZRCloudClient::requestSent, this, &ZRCloudLink::onRequestSent);
    }
    m_client->setApiBase(QUrl(settings.api));
    m_client->setWsBase(settings.effectiveWs());
    m_client->setToken(token);
    m_client->setTimeout(settings.timeoutMs);

    QObject::disconnect(m_documentWatch);
    if (ZRDeviceProperty *document = driver->property_ptr("DEVICE_CLOUD"))
        m_documentWatch = connect(document, &ZRDeviceProperty::valueChanged, this, &ZRCloudLink::onDocumentChanged);
    m_timeoutMs = chainTimeoutMs;
    // Set directly because update() never leaves Failed. From Off, the call below always moves to
    // Registering and signals it, also on a restart.
    m_state = Off;
    update();
    if (chainTimeoutMs > 0)
        m_deadline.start(chainTimeoutMs);
    // Handing over the client can run foreign code through signals, which may delete this link.
    const QPointer<ZRCloudLink> alive(this);
    driver->setNuvelaCloud(m_client, settings.code);
    // The document may already hold an id, in which case no change signal need come.
    if (alive)
        onDocumentChanged();
    return alive && m_state != Failed;
}

QJsonObject ZRCloudLink::document() const
{
    ZRDeviceInterface *driver = m_link ? m_link->driver() : nullptr;
    ZRDeviceProperty *document = driver ? driver->property_ptr("DEVICE_CLOUD") : nullptr;
    return document ? document->value().toJsonObject() : QJsonObject();
}

int ZRCloudLink::deviceId() const
{
    // A missing document, a missing key and a value that is no whole number all give -1; 0 counts
    // as a valid id.
    return document().value(QStringLiteral("id")).toInt(-1);
}

int ZRCloudLink::modelId() const
{
    return document().value(QStringLiteral("device_model")).toInt(-1);
}

void ZRCloudLink::onDocumentChanged()
{
    // Registration is reported once per start, and an id arriving after a failure does not revive
    // the chain.
    if (m_registered || m_state == Failed)
        return;
    if (deviceId() < 0)
        return;
    m_registered = true;
    m_deadline.stop();
    update();
    const QPointer<ZRCloudLink> alive(this);
    emit settled();
    Q_UNUSED(alive);
}

void ZRCloudLink::onRequestSent(const QByteArray &method, const QString &path)
{
    if (method == "POST" && path == WorkRecordPath) {
        // After an earlier record was filed, this takes the state back from WorkRecordFiled to
        // ChannelOpen or Registered until the new answer comes.
        m_workRecord = WorkRecordPending;
        update();
    }
}

void ZRCloudLink::onAnswer(const QByteArray &method, const QString &path, int status)
{
    // Handled ahead of the check below, since a work record's answer normally finds the link
    // already registered. A failed record sets the error text but leaves the registration state
    // alone.
    if (method == "POST" && path == WorkRecordPath) {
        const bool filed = status >= 200 && status < 300;
        m_workRecord = filed ? WorkRecordDone : WorkRecordFailed;
        if (!filed)
            m_error = status == 0 ? tr("The work record was not answered.")
                                  : tr("The work record was answered with HTTP %1.").arg(status);
        update();
        emit workRecordFinished(filed);
        return;
    }
    if (m_registered || m_state == Failed)
        return;
    if (status == 401 || status == 403) {
        fail(tr("The cloud refused the token (HTTP %1).").arg(status));
        return;
    }
    if (method == "GET" && path == DevicePath) {
        // 200 and 404 carry the registration on; 0 is tried again by the driver.
        if (status != 200 && status != 404 && status != 0)
            fail(tr("The device lookup was answered with HTTP %1.").arg(status));
    } else if (method == "POST" && path == ModelPath) {
        // Stricter than for work records: 201 fails the registration here but counts as filed
        // above.
        if (status != 200)
            fail(status == 0 ? tr("The device creation was not answered.")
                             : tr("The device creation was answered with HTTP %1.").arg(status));
    }
}

void ZRCloudLink::onLinkEvent(int e)
{
    const auto ev = static_cast<ZRMessages::Event>(e);
    if (!ZRMessages::isCloudChannel(ev) || !m_client)
        return;
    const bool open = ev == ZRMessages::CloudChannelOpen;
    // Repeated events for the same channel state are dropped, so channelChanged() marks real
    // changes only.
    if (open == m_channelOpen)
        return;
    m_channelOpen = open;
    update();
    emit channelChanged(open);
}

void ZRCloudLink::onDeadline()
{
    // Shown with up to three significant digits: 2500 ms reads as 2.5 s.
    if (!m_registered && m_state != Failed)
        fail(tr("The cloud registration did not finish within %1 s.").arg(m_timeoutMs / 1000.0, 0, 'g', 3));
}

void ZRCloudLink::fail(const QString &error)
{
    m_error = error;
    m_deadline.stop();
    // State and error text are set before the signals, so slots read the final values. settled()
    // is emitted here too, so waiting code is released on failure as well.
    m_state = Failed;
    emit stateChanged(m_state);
    emit settled();
}

void ZRCloudLink::update()
{
    if (m_state == Failed)
        return;
    State next = Registering;
    // A filed record outranks an open channel, which outranks plain registration. A channel that
    // opens first changes nothing visible: the state stays Registering, then goes straight to
    // ChannelOpen once the id arrives.
    if (m_registered)
        next = m_workRecord == WorkRecordDone ? WorkRecordFiled : m_channelOpen ? ChannelOpen : Registered;
    if (next == m_state)
        return;
    m_state = next;
    emit stateChanged(m_state);
}

QString ZRCloudLink::stateText() const
{
    switch (m_state) {
    case Off:
        return tr("not used");
    case Registering:
        return tr("registering");
    case Registered:
        return tr("registered");
    case ChannelOpen:
        return tr("registered, channel open");
    case WorkRecordFiled:
        return tr("work record filed");
    case Failed:
        return tr("failed: %1").arg(m_error);
    }
    return QString();
}

QString ZRCloudLink::summary() const
{
    // Built from the separate flags, since the state shows only the furthest point. Example:
    // "registered with id 7 (model 3); channel open; work record filed".
    QStringList parts;
    if (m_registered) {
        QString text = tr("registered with id %1").arg(deviceId());
        if (modelId() >= 0)
            text += tr(" (model %1)").arg(modelId());
        parts << text;
    } else if (m_state == Failed) {
        parts << tr("not registered: %1").arg(m_error);
    } else {
        parts << tr("not registered yet");
    }
    parts << (m_channelOpen ? tr("channel open") : tr("channel not open"));
    switch (m_workRecord) {
    case NoWorkRecord:
        break;
    case WorkRecordPending:
        parts << tr("work record sent, not answered yet");
        break;
    case WorkRecordDone:
        parts << tr("work record filed");
        break;
    case WorkRecordFailed:
        parts << tr("work record failed");
        break;
    }
    return parts.join(QLatin1String("; "));
}
