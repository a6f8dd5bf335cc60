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

#include <cstring>
#include <utility>

// Traffic lines are off unless asked for (QT_LOGGING_RULES="zr.nuvelacloud.debug=true").
Q_LOGGING_CATEGORY(lcNuvelaCloud, "zr.nuvelacloud", QtInfoMsg)

namespace {

// The reply a callback gets: finished, with the status, headers and body of
// an answer, or, when no answer came, with neither status nor body and an
// error string that says why.
class CloudReply final : public QNetworkReply
{
public:
    CloudReply(const QNetworkReply *answer, QByteArray body, QObject *parent)
        : QNetworkReply(parent), m_body(std::move(body))
    {
        start(answer->request());
        for (const RawHeaderPair &header : answer->rawHeaderPairs())
            setRawHeader(header.first, header.second);
        for (const auto attribute : {QNetworkRequest::HttpStatusCodeAttribute,
                                     QNetworkRequest::HttpReasonPhraseAttribute})
            setAttribute(attribute, answer->attribute(attribute));
        setUrl(answer->url());
        setError(answer->error(), answer->errorString());
        setFinished(true);
    }

    CloudReply(const QNetworkRequest &request, const QString &why, QObject *parent)
        : QNetworkReply(parent)
    {
        start(request);
        setError(OperationCanceledError, why);
        setFinished(true);
    }

    void abort() override {}
    qint64 bytesAvailable() const override
    {
        return m_body.size() - m_read + QNetworkReply::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, m_body.size() - m_read);
        if (n <= 0)
            return -1;
        memcpy(data, m_body.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }

private:
    void start(const QNetworkRequest &request)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::CustomOperation);
        open(QIODevice::ReadOnly); // before any error: opening clears the error string
    }

    QByteArray m_body;
    qint64 m_read = 0;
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

int portOf(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && portOf(a) == portOf(b);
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
    // HTTP/1.1 only: the answers are small JSON documents, and the bounds
    // here are worked out and tried against HTTP/1.1 framing.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // No cookies: nothing of one answer is kept for the next request.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    const QString refused = refusal(url);
    if (!refused.isEmpty()) {
        qCDebug(lcNuvelaCloud).noquote() << "NuvelaCloud::customRequest refused:" << refused
                                         << method << url.toDisplayString();
        // Handed over from the event loop like every other outcome, so that
        // the caller is not re-entered from inside its own call.
        QMetaObject::invokeMethod(this, [this, request, refused, callback = std::move(callback)]() mutable {
            auto *outcome = new CloudReply(request, refused, this);
            outcome->deleteLater();
            handOver(std::move(callback), outcome, false);
        }, Qt::QueuedConnection);
        return;
    }
    if (!m_token.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + m_token.toUtf8());

    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // sendCustomRequest carries the body with every method, "GET" included:
    // the device lookup sends its code in the body.
    QNetworkReply *reply = m_network->sendCustomRequest(request, method, payload);
    m_pending.insert(reply, Pending{std::move(callback), url, {}, {}});
    qCDebug(lcNuvelaCloud) << "NuvelaCloud::customRequest" << method << url.toDisplayString()
                           << payload.size() << "bytes";
    watch(reply);
}

// The reply's own signals only keep watch, gather the body and may end the
// request; the outcome leaves the client later, from the event loop (settle).
void NuvelaCloud::watch(QNetworkReply *reply)
{
    // The body is taken out as it comes, a window at a time: the network
    // layer reads no further ahead than this, however fast the peer sends.
    // The window is given again once the request is under way: for a
    // request with a body the network layer starts later and would miss it,
    // and a peer flooding it then fills memory without a single readyRead.
    constexpr qint64 window = 64 * 1024;
    reply->setReadBufferSize(window);
    connect(reply, &QNetworkReply::requestSent, this, [reply] { reply->setReadBufferSize(window); });

    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, reply] {
        fail(reply, QStringLiteral("time-out after %1 ms").arg(m_timeout));
    });
    timer->start(m_timeout);

    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        // The reply already names the target; the origin is where the request began.
        const auto found = m_pending.find(reply);
        const QUrl next = reply->url().resolved(target);
        if (found != m_pending.end() && sameOrigin(next, found->origin)) {
            found->body.clear();
            emit reply->redirectAllowed();
        } else {
            fail(reply, QStringLiteral("redirect to another origin refused: ") + next.toDisplayString());
        }
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        reply->setReadBufferSize(window);
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > AnswerLimit)
            fail(reply, tooLarge(announced));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { gather(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { settle(reply); },
            Qt::QueuedConnection);
}

// Moves what arrived of the body into the request's own buffer, up to the bound.
void NuvelaCloud::gather(QNetworkReply *reply)
{
    const auto found = m_pending.find(reply);
    if (found == m_pending.end() || !found->failure.isEmpty())
        return;
    found->body += reply->read(AnswerLimit + 1 - found->body.size());
    if (found->body.size() > AnswerLimit)
        fail(reply, tooLarge(found->body.size()));
}

// Ends a request that is still running; it then counts as no answer.
void NuvelaCloud::fail(QNetworkReply *reply, const QString &why)
{
    const auto found = m_pending.find(reply);
    if (found == m_pending.end() || reply->isFinished() || !found->failure.isEmpty())
        return;
    found->failure = why;
    found->body.clear();
    reply->abort();
}

void NuvelaCloud::settle(QNetworkReply *reply)
{
    gather(reply);
    const auto found = m_pending.find(reply);
    if (found == m_pending.end())
        return;
    Pending pending = std::move(*found);
    m_pending.erase(found);
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString why = pending.failure;
    if (why.isEmpty() && pending.body.size() > AnswerLimit)
        why = tooLarge(pending.body.size());
    if (why.isEmpty() && !isAnswer(reply))
        why = reply->errorString();
    // The HTTP layer drops the whole header block when one of its lines is
    // malformed, and then reads the body up to the close: an answer cut short
    // would look whole. An answer without a single header field is taken for
    // such a block.
    if (why.isEmpty() && reply->rawHeaderPairs().isEmpty())
        why = QStringLiteral("the answer has no header fields (a malformed header block)");
    QNetworkReply *outcome = nullptr;
    if (why.isEmpty()) {
        qCDebug(lcNuvelaCloud) << "NuvelaCloud::settle" << reply->url().toDisplayString() << status
                               << reply->error();
        outcome = new CloudReply(reply, std::move(pending.body), this);
    } else {
        qCDebug(lcNuvelaCloud).noquote() << "NuvelaCloud::settle no answer:" << why
                                         << reply->url().toDisplayString() << "status" << status;
        outcome = new CloudReply(reply->request(), why, this);
    }
    outcome->deleteLater();
    handOver(std::move(pending.callback), outcome, outcome->error() == QNetworkReply::NoError);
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

// Every request has a time-out, so that a silent peer cannot hold one for
// ever; 0 or less restores the default.
void NuvelaCloud::setTimeout(int milliseconds)
{
    m_timeout = milliseconds > 0 ? milliseconds : DefaultTimeout;
}
