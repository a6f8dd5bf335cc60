// The cloud client: one JSON request per call over QNetworkAccessManager,
// with a per-request time-out, a bound on the answer, redirects kept within
// their origin, and the outcome handed to the caller's callback.
#include "NuvelaCloud.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

// Traffic lines are off unless asked for (QT_LOGGING_RULES="zr.nuvelacloud.debug=true").
Q_LOGGING_CATEGORY(lcNuvelaCloud, "zr.nuvelacloud", QtInfoMsg)

namespace {

// What a callback gets when no HTTP answer came: a finished reply to the
// request with neither status nor body; its error string says why.
class NoAnswerReply final : public QNetworkReply
{
public:
    NoAnswerReply(const QNetworkRequest &request, const QString &why, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::CustomOperation);
        setError(OperationCanceledError, why);
        open(QIODevice::ReadOnly);
        setFinished(true);
    }

    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// A status and the whole body arrived. An HTTP error status is an answer
// too; a link that broke, or a transfer that did not end, is not, whatever
// headers came first.
bool isAnswer(const QNetworkReply *reply)
{
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0)
        return false;
    const QNetworkReply::NetworkError error = reply->error();
    return error == QNetworkReply::NoError
            || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
            || error == QNetworkReply::ProtocolInvalidOperationError // status 400
            || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

QString tooLarge(qint64 bytes)
{
    return QStringLiteral("the answer exceeds the bound of %1 bytes (%2 bytes or more)")
            .arg(NuvelaCloud::AnswerLimit).arg(bytes);
}

} // namespace

NuvelaCloud::NuvelaCloud(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

NuvelaCloud::~NuvelaCloud()
{
    // A request still in flight is abandoned: its callback would run on an
    // object that is going away, and nobody waits for it any more.
    const QList<QNetworkReply *> pending = m_pending.keys();
    m_pending.clear();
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

// Why a request to url must not go out; empty when it may.
QString NuvelaCloud::refusal(const QUrl &url) const
{
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("the cloud is reached over http:// or https:// only");
    if (!m_token.isEmpty() && scheme == QLatin1String("http") && !isLoopbackHost(url.host()))
        return QStringLiteral("a token goes over plain http:// to a loopback host only; use https://");
    return {};
}

void NuvelaCloud::customRequest(const QString &path, QByteArray method, QJsonObject body,
                                Callback callback)
{
    const QUrl url = m_apiBase.resolved(QUrl(path));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // An uncompressed answer: the bound then counts what the host keeps.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);

    const QString refused = refusal(url);
    if (!refused.isEmpty()) {
        qCDebug(lcNuvelaCloud).noquote() << "NuvelaCloud::customRequest refused:" << refused
                                         << method << url.toDisplayString();
        // Handed over from the event loop like every other outcome, so that
        // the caller is not re-entered from inside its own call.
        QMetaObject::invokeMethod(this, [this, request, refused, callback = std::move(callback)]() mutable {
            handOver(std::move(callback), noAnswer(request, refused), false);
        }, Qt::QueuedConnection);
        return;
    }
    if (!m_token.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + m_token.toUtf8());

    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // sendCustomRequest carries the body with every method, "GET" included:
    // the device lookup sends its code in the body.
    QNetworkReply *reply = m_network->sendCustomRequest(request, method, payload);
    m_pending.insert(reply, Pending{std::move(callback), url, {}});
    qCDebug(lcNuvelaCloud) << "NuvelaCloud::customRequest" << method << url.toDisplayString()
                           << payload.size() << "bytes";
    watch(reply);
}

// The reply's own signals only keep watch and may end the request; the
// outcome leaves the client later, from the event loop (settle).
void NuvelaCloud::watch(QNetworkReply *reply)
{
    // The network layer stops reading once a little more than the bound is
    // buffered, however fast the peer sends.
    reply->setReadBufferSize(AnswerLimit + 1);

    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, reply] {
        fail(reply, QStringLiteral("time-out after %1 ms").arg(m_timeout));
    });
    timer->start(m_timeout);

    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        // The reply already names the target; the origin is where the request began.
        const auto found = m_pending.constFind(reply);
        const QUrl next = reply->url().resolved(target);
        if (found != m_pending.cend() && sameOrigin(next, found->origin))
            emit reply->redirectAllowed();
        else
            fail(reply, QStringLiteral("redirect to another origin refused: ") + next.toDisplayString());
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > AnswerLimit)
            fail(reply, tooLarge(announced));
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > AnswerLimit)
            fail(reply, tooLarge(received));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { settle(reply); },
            Qt::QueuedConnection);
}

// Ends a request that is still running; it then counts as no answer.
void NuvelaCloud::fail(QNetworkReply *reply, const QString &why)
{
    const auto found = m_pending.find(reply);
    if (found == m_pending.end() || reply->isFinished() || !found->failure.isEmpty())
        return;
    found->failure = why;
    reply->abort();
}

void NuvelaCloud::settle(QNetworkReply *reply)
{
    const auto found = m_pending.find(reply);
    if (found == m_pending.end())
        return;
    Pending pending = std::move(*found);
    m_pending.erase(found);
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString why = pending.failure;
    if (why.isEmpty() && !isAnswer(reply))
        why = reply->errorString();
    if (why.isEmpty() && reply->bytesAvailable() > AnswerLimit)
        why = tooLarge(reply->bytesAvailable());
    if (!why.isEmpty()) {
        qCDebug(lcNuvelaCloud).noquote() << "NuvelaCloud::settle no answer:" << why
                                         << reply->url().toDisplayString() << "status" << status;
        handOver(std::move(pending.callback), noAnswer(reply->request(), why), false);
        return;
    }
    qCDebug(lcNuvelaCloud) << "NuvelaCloud::settle" << reply->url().toDisplayString() << status
                           << reply->error();
    handOver(std::move(pending.callback), reply, reply->error() == QNetworkReply::NoError);
}

QNetworkReply *NuvelaCloud::noAnswer(const QNetworkRequest &request, const QString &why)
{
    auto *reply = new NoAnswerReply(request, why, this);
    reply->deleteLater();
    return reply;
}

// The client's last act for a request: nothing of the client runs after the
// callback, which may delete it. The reply is already set to go later (or
// with the client), and stays readable while the callback runs.
void NuvelaCloud::handOver(Callback callback, QNetworkReply *reply, bool ok)
{
    if (callback)
        callback(reply, ok);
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
