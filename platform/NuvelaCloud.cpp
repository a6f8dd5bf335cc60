// The cloud client: one JSON request per call over QNetworkAccessManager,
// with a per-request time-out and the reply handed to the caller's callback.
#include "NuvelaCloud.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

// Traffic lines are off unless asked for (QT_LOGGING_RULES="zr.nuvelacloud.debug=true").
Q_LOGGING_CATEGORY(lcNuvelaCloud, "zr.nuvelacloud", QtInfoMsg)

NuvelaCloud::NuvelaCloud(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

NuvelaCloud::~NuvelaCloud()
{
    // A request still in flight is abandoned: its callback would run on an
    // object that is going away, and nobody waits for it any more.
    const QSet<QNetworkReply *> pending = std::exchange(m_pending, {});
    for (QNetworkReply *reply : pending) {
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

QString NuvelaCloud::ws()
{
    return m_wsBase;
}

void NuvelaCloud::customRequest(const QString &path, QByteArray method, QJsonObject body,
                                Callback callback)
{
    const QUrl url = m_apiBase.resolved(QUrl(path));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!m_token.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + m_token.toUtf8());

    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // sendCustomRequest carries the body with every method, "GET" included:
    // the device lookup sends its code in the body.
    QNetworkReply *reply = m_network->sendCustomRequest(request, method, payload);
    m_pending.insert(reply);
    qCDebug(lcNuvelaCloud) << "NuvelaCloud::customRequest" << method << url.toDisplayString()
                           << payload.size() << "bytes";

    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    // An abort makes the reply finish with status 0 and the callback still runs.
    connect(timer, &QTimer::timeout, reply, [reply] {
        qCDebug(lcNuvelaCloud) << "NuvelaCloud::customRequest time-out" << reply->url().toDisplayString();
        reply->abort();
    });
    timer->start(m_timeout);

    connect(reply, &QNetworkReply::finished, this,
            [this, reply, callback = std::move(callback)] { finish(reply, callback); });
}

void NuvelaCloud::finish(QNetworkReply *reply, const Callback &callback)
{
    if (!m_pending.remove(reply))
        return;
    const bool ok = reply->error() == QNetworkReply::NoError;
    qCDebug(lcNuvelaCloud) << "NuvelaCloud::finish" << reply->url().toDisplayString()
                           << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                           << reply->error();
    if (callback)
        callback(reply, ok);
    reply->deleteLater();
}

// A base without a trailing "/" still takes the request paths under it:
// "https://host/api" and "https://host/api/" both give "https://host/api/device".
void NuvelaCloud::setApiBase(const QUrl &base)
{
    m_apiBase = base;
    if (!m_apiBase.path().endsWith(QLatin1Char('/')))
        m_apiBase.setPath(m_apiBase.path() + QLatin1Char('/'));
}

void NuvelaCloud::setWsBase(const QString &base)
{
    m_wsBase = base;
}

void NuvelaCloud::setToken(const QString &token)
{
    m_token = token;
}

void NuvelaCloud::setTimeout(int milliseconds)
{
    m_timeout = milliseconds;
}
