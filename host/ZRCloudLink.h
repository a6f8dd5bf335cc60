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
    struct Outcome
    {
        QByteArray method;
        QString path;
        int status = -1; // -1: none yet; 0: no HTTP answer
    };

    explicit ZRCloudClient(QObject *parent = nullptr);
    void customRequest(const QString &path, QByteArray method, QJsonObject body, Callback callback) override;

    int pending() const { return m_pending; }
    int sent() const { return m_sent; }
    QList<Outcome> outcomes() const { return m_outcomes; }
    Outcome last(const QByteArray &method, const QString &path) const;

signals:
    void requestSent(const QByteArray &method, const QString &path);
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
    enum State { Off, Registering, Registered, ChannelOpen, WorkRecordFiled, Failed };
    Q_ENUM(State)
    enum WorkRecord { NoWorkRecord, WorkRecordPending, WorkRecordDone, WorkRecordFailed };
    Q_ENUM(WorkRecord)

    explicit ZRCloudLink(ZRLink *link, QObject *parent = nullptr);
    ~ZRCloudLink() override;

    // Hands the driver a client set up from the settings and the token and
    // starts the registration. False (state Failed) when the settings are
    // unusable or the link has no driver.
    bool start(const ZRCloudSettings &settings, const QString &token, int chainTimeoutMs);

    State state() const { return m_state; }
    QString stateText() const;
    QString errorString() const { return m_error; }
    bool isRegistered() const { return m_registered; }
    // The registration has ended one way or the other (Registered or Failed).
    bool isSettled() const { return m_registered || m_state == Failed; }
    bool isChannelOpen() const { return m_channelOpen; }
    int deviceId() const;
    int modelId() const;
    WorkRecord workRecord() const { return m_workRecord; }
    // One line for the user: registration, channel and work record.
    QString summary() const;
    ZRCloudClient *client() const { return m_client; }

signals:
    void stateChanged(ZRCloudLink::State state);
    // Registered or Failed: the registration has settled.
    void settled();
    void channelChanged(bool open);
    void workRecordFinished(bool filed);

private:
    void onAnswer(const QByteArray &method, const QString &path, int status);
    void onRequestSent(const QByteArray &method, const QString &path);
    void onDocumentChanged();
    void onLinkEvent(int event);
    void onDeadline();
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
