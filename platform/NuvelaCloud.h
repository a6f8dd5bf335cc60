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
    using Callback = std::function<void(QNetworkReply *, bool)>;

    explicit NuvelaCloud(QObject *parent = nullptr);
    ~NuvelaCloud() override;

    // Base address of the WebSocket service; a device code follows it directly.
    virtual QString ws();
    // Sends one request and returns at once; the callback runs exactly once,
    // on this object's thread, with the reply still readable.
    virtual void customRequest(const QString &path, QByteArray method, QJsonObject body,
                               Callback callback);

    void setApiBase(const QUrl &base);
    QUrl apiBase() const { return m_apiBase; }
    void setWsBase(const QString &base);
    void setToken(const QString &token);
    void setTimeout(int milliseconds);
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
