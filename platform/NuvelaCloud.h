#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

#if defined(NUVELACLOUD_LIBRARY)
#  define NUVELACLOUD_EXPORT Q_DECL_EXPORT
#else
#  define NUVELACLOUD_EXPORT Q_DECL_IMPORT
#endif

#include <QHash>

class QNetworkAccessManager;
class QNetworkReply;

// The cloud client a host creates and hands to a driver. A host may derive
// from it to put its own transport in place.
//
// Every request ends in one callback, run from the event loop on this
// object's thread and as the client's last act for that request, so that a
// host may delete the client from anything the callback leads to. The reply
// handed over is finished and belongs to the client: an answer comes with
// its status, headers and body; everything else (a time-out, a broken link,
// an answer above AnswerLimit or without header fields, a redirect to
// another origin, a request the client refuses to send) comes without HTTP
// status or body, and the client's debug log says why. A request still in
// flight when the client is deleted is abandoned without a callback.
//
// A chunked answer is framed by Qt's HTTP layer, which takes a chunk-size
// line it cannot read, or a connection closed inside one, for the end of the
// body: such an answer arrives with the chunks before that point, like a
// whole one; the callback cannot tell it from one.
class NUVELACLOUD_EXPORT NuvelaCloud : public QObject
{
    Q_OBJECT
public:
    // Receives the finished reply and whether the request succeeded.
    using Callback = std::function<void(QNetworkReply *, bool)>;
    // The largest body of an answer, in bytes.
    static constexpr qint64 AnswerLimit = 1024 * 1024;
    static constexpr int DefaultTimeout = 30000; // ms

    // A client without addresses; the host owns it and hands it to drivers.
    explicit NuvelaCloud(QObject *parent = nullptr);
    ~NuvelaCloud() override;

    // Base address of the WebSocket service; a device code follows it directly.
    virtual QString ws();
    // Sends one request and returns at once; the callback runs exactly once,
    // on this object's thread, with the reply still readable. A token goes
    // only over https://, or over http:// to a loopback host; redirects are
    // followed within the origin of the request only.
    virtual void customRequest(const QString &path, QByteArray method, QJsonObject body,
                               Callback callback);

    // Base address of the HTTP resources ("device", "device_model" ...).
    void setApiBase(const QUrl &base);
    // The base address of setApiBase.
    QUrl apiBase() const { return m_apiBase; }
    // Base address of the WebSocket channels, returned by ws().
    void setWsBase(const QString &base);
    // Bearer token sent with every request.
    void setToken(const QString &token);
    // A request without an answer after this many milliseconds ends as failed.
    void setTimeout(int milliseconds);
    // The time limit of setTimeout, in milliseconds.
    int timeout() const { return m_timeout; }

private:
    struct Pending
    {
        Callback callback;
        QUrl origin;     // where the request was sent before any redirect
        QString failure; // why the client itself ended the request, if it did
        QByteArray body; // what came of the answer's body so far
    };

    QString refusal(const QUrl &url) const;
    void watch(QNetworkReply *reply);
    void gather(QNetworkReply *reply);
    void fail(QNetworkReply *reply, const QString &why);
    void settle(QNetworkReply *reply);
    static void handOver(Callback callback, QNetworkReply *reply, bool ok);

    QNetworkAccessManager *m_network = nullptr;
    // Requests still waiting for their outcome; abandoned when the client goes.
    QHash<QNetworkReply *, Pending> m_pending;
    QUrl m_apiBase;
    QString m_wsBase;
    QString m_token;
    int m_timeout = DefaultTimeout;
    Q_DISABLE_COPY(NuvelaCloud)
};
