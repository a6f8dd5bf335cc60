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

#include <QSet>

class QNetworkAccessManager;
class QNetworkReply;

// The cloud client a host creates and hands to a driver. A host may derive
// from it to put its own transport in place.
class NUVELACLOUD_EXPORT NuvelaCloud : public QObject
{
    Q_OBJECT
public:
    // Receives the finished reply and whether the request succeeded.
    using Callback = std::function<void(QNetworkReply *, bool)>;

    // A client without addresses; the host owns it and hands it to drivers.
    explicit NuvelaCloud(QObject *parent = nullptr);
    ~NuvelaCloud() override;

    // Base address of the WebSocket service; a device code follows it directly.
    virtual QString ws();
    // Sends one request and returns at once; the callback runs exactly once,
    // on this object's thread, with the reply still readable.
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
    void finish(QNetworkReply *reply, const Callback &callback);

    QNetworkAccessManager *m_network = nullptr;
    // Replies still waiting for their answer; abandoned when the client goes.
    QSet<QNetworkReply *> m_pending;
    QUrl m_apiBase;
    QString m_wsBase;
    QString m_token;
    int m_timeout = 30000;
    Q_DISABLE_COPY(NuvelaCloud)
};
