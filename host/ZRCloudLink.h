#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "NuvelaCloud.h"
#include "ZRCloudSettings.h"
#include "ZRHostGlobal.h"

class ZRLink;

// The cloud client a ZRCloudLink hands to the driver: the platform client,
// which also tells of every answer (method, path, HTTP status; 0 when no
// HTTP answer came) and counts the requests still waiting.
class ZRHOST_EXPORT ZRCloudClient : public NuvelaCloud
{
    Q_OBJECT
public:
    // What one request came to: its method, its path and its HTTP status.
    struct Outcome
    {
        // The request's method ("GET", "POST" ...).
        QByteArray method;
        // The request's path below the HTTP base address.
        QString path;
        int status = -1; // -1: none yet; 0: no HTTP answer
    };

    // A client without addresses; ZRCloudLink makes and configures it.
    explicit ZRCloudClient(QObject *parent = nullptr);
    void customRequest(const QString &path, QByteArray method, QJsonObject body, Callback callback) override;

    // Requests sent and not answered yet.
    int pending() const { return m_pending; }
    // Requests sent so far.
    int sent() const { return m_sent; }
    // The outcome of every request, in the order they were sent.
    QList<Outcome> outcomes() const { return m_outcomes; }
    // The outcome of the last request with this method and path.
    Outcome last(const QByteArray &method, const QString &path) const;

signals:
    // A request left for the cloud.
    void requestSent(const QByteArray &method, const QString &path);
    // A request ended: its HTTP status, 0 when no HTTP answer came.
    void answered(const QByteArray &method, const QString &path, int status);

private:
    int m_pending = 0;
    int m_sent = 0;
    QList<Outcome> m_outcomes;
};

// The cutter's cloud link as one state over the whole chain: the
// registration (device lookup, then creation or update; the model lookup
// beside it), the WebSocket channel, and the work record of a finished job.
// start() gives the whole chain one time limit: a registration that has not
// settled by then is Failed/timed out, however many round trips it took.
//
//   Off -> Registering -> Registered -> ChannelOpen -> WorkRecordFiled
//                     \-> Failed
//
// Registered and the channel are independent (the channel may open first);
// state() is the furthest point reached. A work record is filed by the
// driver when the job record is closed (ZRJob does that); workRecord() then
// follows its answer.
class ZRHOST_EXPORT ZRCloudLink : public QObject
{
    Q_OBJECT
public:
    // How far the cloud link has come; see the chain above.
    enum State { Off, Registering, Registered, ChannelOpen, WorkRecordFiled, Failed };
    Q_ENUM(State)
    // The state of the work record of the last finished job.
    enum WorkRecord { NoWorkRecord, WorkRecordPending, WorkRecordDone, WorkRecordFailed };
    Q_ENUM(WorkRecord)

    // A cloud link for the driver of link; it does not own the link.
    explicit ZRCloudLink(ZRLink *link, QObject *parent = nullptr);
    ~ZRCloudLink() override;

    // Hands the driver a client set up from the settings and the token and
    // starts the registration. False (state Failed) when the settings are
    // unusable or the link has no driver.
    bool start(const ZRCloudSettings &settings, const QString &token, int chainTimeoutMs);

    // The furthest point of the chain reached.
    State state() const { return m_state; }
    // The state in words, for the user (translated).
    QString stateText() const;
    // Why the link failed, for the user; empty unless Failed.
    QString errorString() const { return m_error; }
    // The cloud knows the cutter (its id arrived).
    bool isRegistered() const { return m_registered; }
    // The registration has ended one way or the other (Registered or Failed).
    bool isSettled() const { return m_registered || m_state == Failed; }
    // The WebSocket channel is open.
    bool isChannelOpen() const { return m_channelOpen; }
    // The cutter's id in the cloud; -1 when not known yet.
    int deviceId() const;
    // The cloud's id of the cutter's model; -1 when not known yet.
    int modelId() const;
    // Where the work record of the last job stands.
    WorkRecord workRecord() const { return m_workRecord; }
    // One line for the user: registration, channel and work record.
    QString summary() const;
    // The client handed to the driver; owned by this link.
    ZRCloudClient *client() const { return m_client; }

signals:
    // The state changed.
    void stateChanged(ZRCloudLink::State state);
    // Registered or Failed: the registration has settled.
    void settled();
    // The WebSocket channel opened or closed.
    void channelChanged(bool open);
    // The work record was answered: filed, or not.
    void workRecordFinished(bool filed);

private:
    void onAnswer(const QByteArray &method, const QString &path, int status);
    void onRequestSent(const QByteArray &method, const QString &path);
    void onDocumentChanged();
    void onLinkEvent(int event);
    void onDeadline();
    // The registration the driver keeps in "DEVICE_CLOUD"; empty: none yet.
    QJsonObject document() const;
    void fail(const QString &error);
    void update();

    QPointer<ZRLink> m_link;
    ZRCloudClient *m_client = nullptr;
    State m_state = Off;
    QString m_error;
    bool m_registered = false;
    bool m_channelOpen = false;
    WorkRecord m_workRecord = NoWorkRecord;
    int m_timeoutMs = 0;
    QTimer m_deadline;
    QMetaObject::Connection m_documentWatch;
};
