/*
 * Plays a cloud service on loopback through an HTTP server and a WebSocket server that share one
 * CloudSimulator. An HTTP request is parsed into a Request and passed to handle, which records it,
 * checks its authorization and takes the answer from a matching override or else from serve. The
 * HTTP front then sends that answer at once, after the set delay, or not at all. WebSocket clients
 * take a separate path: acceptChannel files each accepted socket under its device code, and the
 * reports it sends are collected there. The shared state has no locks, so the setters and both
 * servers have to run on the same thread.
 */
#include "CloudSimulator.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <iterator>
#include <memory>

Q_LOGGING_CATEGORY(lcCloudSim, "zr.cloudsim", QtInfoMsg)

namespace {

// These spellings are what serve compares with and what override keys are built from. A method
// outside the list becomes "UNKNOWN", is still recorded, and ends in serve's 404 unless an
// override catches it.
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "UNKNOWN";
    }
}

// Gives the raw 32-byte digest, not hex. setToken and the check in handleRequest must both use it,
// since the two results are compared byte for byte.
QByteArray tokenHash(const QByteArray &token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

// The method is upper-cased, so "put" and "PUT" name the same override, giving "PUT device" for
// the path "device". The path is taken as it stands: its case counts, and a leading slash would
// keep it from matching a recorded request path.
QString overrideKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

} // namespace

// The HTTP side: parses requests with the server's own parser, lets the
// simulator decide, and answers now, later or never.
class CloudHttpFront : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit CloudHttpFront(CloudSimulator *simulator)
        : QAbstractHttpServer(simulator), m_simulator(simulator)
    {
    }

protected:
    // Returns true on every way out, the silent one included, because false would tell the base
    // class that nobody took the request and lead to missingHandler's 404.
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        CloudSimulator::Request entry;
        entry.method = methodName(request.method());
        entry.path = request.url().path();
        // Only one slash goes: "/device" becomes "device", the form that serve and the override
        // keys use.
        if (entry.path.startsWith(QLatin1Char('/')))
            entry.path.remove(0, 1);
        entry.body = request.body();
        QByteArray authorization;
        // Header names are case-insensitive in HTTP, hence the lower-casing. When a header is
        // repeated the last one counts. The content type is tested as a prefix so that
        // "application/json; charset=utf-8" passes too.
        for (const auto &header : request.headers()) {
            const QByteArray name = header.first.toLower();
            if (name == "content-type")
                entry.jsonContentType = header.second.startsWith("application/json");
            else if (name == "authorization")
                authorization = header.second;
            else if (name == "cookie")
                entry.cookie = header.second;
        }
        entry.bearer = authorization.startsWith("Bearer ");
        // An empty hash means that no token is wanted, and then even a request without the header
        // is authorized. The 7 skips the length of "Bearer ".
        entry.authorized = m_simulator->m_tokenHash.isEmpty()
                || (entry.bearer && tokenHash(authorization.mid(7)) == m_simulator->m_tokenHash);

        // The decision falls on arrival, before any delay, so recording and the countdown of
        // overrides follow the order in which requests come in, not the order in which answers go
        // out.
        const CloudSimulator::Answer answer = m_simulator->handle(entry);
        const bool normal = answer.manner == CloudSimulator::Manner::Normal;
        // Leaving here also skips the cookie numbering and the answered signal, so a silent
        // request shows up only through requestReceived and the recorded list.
        if (normal && answer.status == 0)
            return true; // silent: the client's own time-out ends the request

        // A responder cannot be copied, while the lambda below is copied into the timer, so a
        // shared pointer keeps it alive until the answer goes out. It stays null for the
        // misbehaving manners, which write to the socket themselves.
        std::shared_ptr<QHttpServerResponder> responder;
        if (normal)
            responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
        QByteArrayList cookies;
        // The serial runs on across requests: with two cookies per answer the first sets c1 and
        // c2, the next c3 and c4. The names are fixed here on arrival, so delayed answers keep
        // their own.
        for (int i = 0; i < m_simulator->m_cookies; ++i)
            cookies.append("c" + QByteArray::number(++m_simulator->m_cookieSerial) + "=1; Path=/");
        // Everything is captured by value because the request and these locals are gone once a
        // delayed answer runs. The socket may be deleted in the meantime, which the QPointer shows
        // by turning null.
        auto respond = [simulator = m_simulator, responder, answer, entry, cookies,
                        guard = QPointer<QTcpSocket>(socket)] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return; // the client gave up before the answer was ready
            const QByteArray body = QJsonDocument(answer.body).toJson(QJsonDocument::Compact);
            const auto status = static_cast<QHttpServerResponder::StatusCode>(answer.status);
            if (responder && !cookies.isEmpty()) {
                // With cookies the answer is written piece by piece, so the order matters: status
                // line, headers, then the body, which closes the header block. Content-Length has
                // to be given by hand here, whereas the one-call write below adds it itself.
                responder->writeStatusLine(status);
                responder->writeHeader("Content-Type", "application/json");
                responder->writeHeader("Content-Length", QByteArray::number(body.size()));
                for (const QByteArray &cookie : cookies)
                    responder->writeHeader("Set-Cookie", cookie);
                responder->writeBody(body);
            } else if (responder)
                responder->write(body, QByteArrayLiteral("application/json"), status);
            else
                misbehave(guard, answer);
            // Tells that an answer was handed to the socket, not that it has been delivered: a
            // streamed body may only just have begun. It is not emitted when the client has
            // already gone.
            emit simulator->answered(entry.method, entry.path, answer.status);
        };
        // The simulator is the timer's context object, so destroying it cancels the pending answer
        // and the captured pointer is not used afterwards. Without a delay the answer is written
        // before handleRequest returns.
        if (m_simulator->m_delay > 0)
            QTimer::singleShot(m_simulator->m_delay, m_simulator, respond);
        else
            respond();
        return true;
    }

    // The base class calls this for requests that handleRequest declines, and it declines none.
    // The 404 for an unknown path comes from serve, with a JSON body.
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

private:
    // The answers no well-behaved server gives, written as raw bytes.
    static void misbehave(QTcpSocket *socket, const CloudSimulator::Answer &answer)
    {
        using Manner = CloudSimulator::Manner;
        const QByteArray json = QByteArrayLiteral("Content-Type: application/json\r\n");
        switch (answer.manner) {
        case Manner::Normal:
            return;
        case Manner::Redirect:
            // The location goes out byte for byte as configured. Content-Length: 0 marks the
            // answer as complete, so the client need not wait for a body or for the connection to
            // close.
            socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Redirect\r\nLocation: "
                          + answer.location + "\r\nContent-Length: 0\r\n\r\n");
            return;
        case Manner::Stalled:
        case Manner::CutShort:
            // The headers promise 100 bytes of body; only the first few come.
            socket->write("HTTP/1.1 200 OK\r\n" + json + "Content-Length: 100\r\n\r\n{\"id\":7");
            // The fragment is 7 bytes, leaving the client 93 short of the promised 100.
            // disconnectFromHost sends what is still queued before it closes, so the client does
            // get the headers and the fragment first.
            if (answer.manner == Manner::CutShort)
                socket->disconnectFromHost();
            return;
        case Manner::EndlessChunks: {
            socket->write("HTTP/1.1 200 OK\r\n" + json + "Transfer-Encoding: chunked\r\n\r\n");
            // A chunk size is written in hexadecimal, so "10" announces 16 bytes. With its line
            // ends one chunk takes 22 bytes, and the repeated block 90112.
            const QByteArray chunks = QByteArrayLiteral("10\r\naaaaaaaaaaaaaaaa\r\n").repeated(4096);
            // Fills the socket's queue to at least four blocks and runs again whenever
            // bytesWritten reports progress. The queue therefore stays bounded although the body
            // has no end; the zero-length chunk that would finish it is not sent.
            auto pump = [socket, chunks] {
                while (socket->bytesToWrite() < 4 * chunks.size())
                    socket->write(chunks);
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
            pump();
            return;
        }
        case Manner::Oversized:
        case Manner::Unannounced: {
            const QByteArray head = QByteArrayLiteral("{\"id\":7,\"pad\":\"");
            const QByteArray tail = QByteArrayLiteral("\"}");
            // Head and tail take 15 and 2 bytes, so a size of 100 leaves 83 for padding. A size
            // below 17 is raised to 17, the shortest body that is still valid JSON here.
            const qint64 padding = qMax<qint64>(0, answer.size - head.size() - tail.size());
            const bool announced = answer.manner == Manner::Oversized;
            // The length is added up from the parts rather than taken from the requested size, so
            // it also holds when that size was below the minimum. Without it, closing the
            // connection is the only end mark the client gets.
            const QByteArray length = announced
                    ? "Content-Length: " + QByteArray::number(head.size() + padding + tail.size()) + "\r\n"
                    : QByteArrayLiteral("Connection: close\r\n");
            socket->write("HTTP/1.1 200 OK\r\n" + json + length + "\r\n" + head);
            // The padding goes out a chunk at a time as the socket drains.
            auto left = std::make_shared<qint64>(padding);
            // The connection below stores a copy of this lambda, and the direct call uses another.
            // Both must count down the same number, so it is held through a shared pointer.
            auto pump = [socket, left, tail, announced] {
                constexpr qint64 chunk = 64 * 1024;
                // Queues at most 64 KiB at a time and stops once 256 KiB are waiting. A padding of
                // 100000 bytes goes out as 65536 and then 34464.
                while (*left > 0 && socket->bytesToWrite() < 4 * chunk) {
                    const qint64 n = qMin(chunk, *left);
                    socket->write(QByteArray(n, 'a'));
                    *left -= n;
                }
                // Writing the tail causes further bytesWritten signals; the value -1 keeps those
                // calls from writing it a second time.
                if (*left == 0) {
                    socket->write(tail);
                    *left = -1;
                    if (!announced)
                        socket->disconnectFromHost();
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
            pump();
            return;
        }
        }
    }

    CloudSimulator *m_simulator;
};

// A body that is not a JSON object, or not JSON at all, gives an empty object, so serve then reads
// its fields as empty strings or 0.
QJsonObject CloudSimulator::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

CloudSimulator::CloudSimulator(QObject *parent)
    : QObject(parent)
    , m_http(new CloudHttpFront(this))
    , m_ws(new QWebSocketServer(QStringLiteral("zr-cloud-sim"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_ws, &QWebSocketServer::newConnection, this, &CloudSimulator::acceptChannel);
}

// Stops taking new channels. The servers and the channel sockets are children of this object and
// are deleted by QObject's destructor afterwards.
CloudSimulator::~CloudSimulator()
{
    m_ws->close();
}

// The HTTP server gives back the port it got, with 0 for failure, while the WebSocket server gives
// a bool; hence the two different tests.
bool CloudSimulator::listen(quint16 httpPort, quint16 wsPort)
{
    if (m_http->listen(QHostAddress::LocalHost, httpPort) == 0)
        return false;
    return m_ws->listen(QHostAddress::LocalHost, wsPort);
}

// Reads the port from the listening socket, so it shows the one the system picked when 0 was asked
// for, and 0 before listen has succeeded.
quint16 CloudSimulator::httpPort() const
{
    const QList<QTcpServer *> servers = m_http->servers();
    return servers.isEmpty() ? 0 : servers.first()->serverPort();
}

quint16 CloudSimulator::wsPort() const
{
    return m_ws->serverPort();
}

// The trailing slash lets a relative path such as "device" resolve below it. The port is only
// known after listen.
QUrl CloudSimulator::apiBase() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(httpPort()));
}

QString CloudSimulator::wsBase() const
{
    return QStringLiteral("ws://127.0.0.1:%1/").arg(wsPort());
}

void CloudSimulator::setToken(const QString &token)
{
    m_tokenHash = token.isEmpty() ? QByteArray() : tokenHash(token.toUtf8());
}

void CloudSimulator::setDelay(int milliseconds)
{
    m_delay = milliseconds;
}

// One override exists per method and path: a new one replaces the old together with its remaining
// count. All the setters for special answers end here.
void CloudSimulator::addOverride(const QByteArray &method, const QString &path, const Override &how)
{
    m_overrides.insert(overrideKey(method, path), how);
}

void CloudSimulator::setCookies(int count)
{
    m_cookies = count;
}

void CloudSimulator::setOverride(const QByteArray &method, const QString &path, int status, int times)
{
    addOverride(method, path, Override{status, times});
}

void CloudSimulator::setRedirect(const QByteArray &method, const QString &path,
                                 const QByteArray &location, int status, int times)
{
    addOverride(method, path, Override{status, times, Manner::Redirect, location});
}

void CloudSimulator::setOversizedAnswer(const QByteArray &method, const QString &path, qint64 bytes,
                                        bool announced, int times)
{
    // For the manners other than Normal and Redirect, the 200 reaches only the answered signal;
    // misbehave writes its own status line.
    addOverride(method, path,
                Override{200, times, announced ? Manner::Oversized : Manner::Unannounced, {}, bytes});
}

void CloudSimulator::setEndlessChunks(const QByteArray &method, const QString &path, int times)
{
    addOverride(method, path, Override{200, times, Manner::EndlessChunks});
}

void CloudSimulator::setBrokenAnswer(const QByteArray &method, const QString &path, bool thenClose,
                                     int times)
{
    addOverride(method, path, Override{200, times, thenClose ? Manner::CutShort : Manner::Stalled});
}

void CloudSimulator::clearOverrides()
{
    m_overrides.clear();
}

void CloudSimulator::addDevice(const QString &code, int id)
{
    m_devices.insert(code, id);
}

// Also finds devices registered through POST to device_model, not just those from addDevice. An
// unknown code gives -1.
int CloudSimulator::deviceId(const QString &code) const
{
    return m_devices.value(code, -1);
}

void CloudSimulator::setModelId(int modelNumber, int id)
{
    m_models.insert(modelNumber, id);
}

// Compares the method exactly, unlike the override keys, so it has to be given in upper case. The
// matches keep their order of arrival.
QList<CloudSimulator::Request> CloudSimulator::requests(const QByteArray &method,
                                                        const QString &path) const
{
    QList<Request> matching;
    for (const Request &request : m_requests)
        if (request.method == method && request.path == path)
            matching.append(request);
    return matching;
}

int CloudSimulator::count(const QByteArray &method, const QString &path) const
{
    return requests(method, path).size();
}

// The names must stay in the order of the Manner enumerators. The parameter is an int because
// Manner is private to the class and this is a free function.
static const char *mannerName(int manner)
{
    static const char *const names[] = {"normal", "redirect", "oversized", "oversized without length",
                                        "endless chunks", "stalled", "cut short"};
    return manner >= 0 && manner < int(std::size(names)) ? names[manner] : "?";
}

// Records first, so refused and overridden requests are in the list too. Authorization comes
// before the overrides, which means that a 401 does not use up an override's count.
CloudSimulator::Answer CloudSimulator::handle(const Request &request)
{
    m_requests.append(request);
    // The token itself never reaches the log, only whether one came and fitted.
    qCInfo(lcCloudSim).noquote() << request.method << request.path << request.body
                                 << "bearer:" << (request.bearer ? "yes" : "no")
                                 << "authorized:" << (request.authorized ? "yes" : "no");
    // A directly connected slot runs before the override lookup, so an override it sets applies to
    // this very request. Whether the request is authorized has already been decided.
    emit requestReceived(request.method, request.path);

    if (!request.authorized)
        return {401, QJsonObject{{QStringLiteral("error"), QStringLiteral("unauthorized")}}};

    const auto found = m_overrides.find(overrideKey(request.method, request.path));
    if (found != m_overrides.end()) {
        // Copied because the erase below invalidates the iterator. With a count of 2 the first
        // request leaves 1, and the second brings it to 0 and removes the entry but is still
        // answered from this copy. A negative count is left alone.
        const Override how = *found;
        if (found->times > 0 && --found->times == 0)
            m_overrides.erase(found);
        if (how.manner == Manner::Normal && how.status == 0)
            qCInfo(lcCloudSim).noquote() << request.method << request.path << "left unanswered";
        else if (how.manner != Manner::Normal)
            qCInfo(lcCloudSim).noquote() << request.method << request.path << "answered badly:"
                                         << mannerName(int(how.manner)) << how.location;
        return {how.status, QJsonObject{{QStringLiteral("error"), how.status}}, how.manner,
                how.location, how.size};
    }
    return serve(request);
}

CloudSimulator::Answer CloudSimulator::serve(const Request &request)
{
    const QJsonObject body = request.json();
    const QString path = request.path;
    const QByteArray &method = request.method;

    // The code is read from the JSON body even for GET, not from the URL's query.
    if (path == QLatin1String("device") && method == "GET") {
        const QString code = body.value(QStringLiteral("code")).toString();
        if (!m_devices.contains(code))
            return {404, QJsonObject{{QStringLiteral("error"), QStringLiteral("unknown device")}}};
        return {200, QJsonObject{{QStringLiteral("id"), m_devices.value(code)}}};
    }
    // Stores the document and echoes the id the client sent. The code is not added to m_devices,
    // so a later GET for a device known only from here still gets 404.
    if (path == QLatin1String("device") && method == "PUT") {
        const QString code = body.value(QStringLiteral("code")).toString();
        m_documents.insert(code, body);
        return {200, QJsonObject{{QStringLiteral("id"), body.value(QStringLiteral("id"))}}};
    }
    if (path == QLatin1String("device_model") && method == "PATCH") {
        const int number = body.value(QStringLiteral("code")).toInt();
        // An unknown model number gets the next id, from 100 on, and keeps it: the first gets 100
        // however often it is asked, the second 101. An id preset with setModelId is used as it
        // is.
        if (!m_models.contains(number))
            m_models.insert(number, m_nextModelId++);
        return {200, QJsonObject{{QStringLiteral("id"), m_models.value(number)}}};
    }
    if (path == QLatin1String("device_model") && method == "POST") {
        const QString code = body.value(QStringLiteral("code")).toString();
        // Registering the same code again keeps its id and only replaces the stored document, so a
        // client may repeat the call.
        if (!m_devices.contains(code))
            m_devices.insert(code, m_nextId++);
        m_documents.insert(code, body);
        return {200, QJsonObject{{QStringLiteral("id"), m_devices.value(code)}}};
    }
    // Each record gets a new id, even when the same body is sent twice. The body itself is kept
    // only in the request list.
    if (path == QLatin1String("device_work_records") && method == "POST")
        return {200, QJsonObject{{QStringLiteral("id"), m_nextRecordId++}}};
    return {404, QJsonObject{{QStringLiteral("error"), QStringLiteral("no such resource")}}};
}

// Channels live at "/<code>/Device/"; anything else is turned away.
void CloudSimulator::acceptChannel()
{
    while (m_ws->hasPendingConnections()) {
        QWebSocket *socket = m_ws->nextPendingConnection();
        socket->setParent(this);
        // A report carries a preview image, never more than this.
        socket->setMaxAllowedIncomingMessageSize(16 * 1024 * 1024);
        socket->setMaxAllowedIncomingFrameSize(16 * 1024 * 1024);
        const QString path = socket->requestUrl().path();
        const QString suffix = QStringLiteral("/Device/");
        if (!path.startsWith(QLatin1Char('/')) || !path.endsWith(suffix)) {
            qCInfo(lcCloudSim) << "channel refused" << path;
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        // For "/A1/Device/", 11 characters long, this takes 11 - 1 - 8 = 2 characters from
        // position 1, giving "A1".
        const QString code = path.mid(1, path.size() - 1 - suffix.size());
        // The newest connection for a code wins. The old socket is disconnected from this object
        // first, so its handlers no longer run, and for that reason it has to be scheduled for
        // deletion here.
        if (QWebSocket *previous = m_channels.value(code)) {
            previous->disconnect(this);
            previous->close();
            previous->deleteLater();
        }
        m_channels.insert(code, socket);
        qCInfo(lcCloudSim) << "channel opened" << code;
        // Reports are filed by code, not by socket, so they outlive the channel and go on
        // collecting after a reconnect. Only the log line is cut to 200 characters.
        connect(socket, &QWebSocket::textMessageReceived, this, [this, code](const QString &text) {
            m_reports[code].append(text);
            qCInfo(lcCloudSim).noquote() << "report from" << code << text.left(200);
            emit reportReceived(code, text);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, code, socket] {
            // Removes the entry only while it still points to this socket, so that a late
            // disconnect cannot drop a newer channel with the same code.
            if (m_channels.value(code) == socket)
                m_channels.remove(code);
            socket->deleteLater();
        });
        // Emitted once the channel is filed and its handlers are connected, so a slot may call
        // sendToDevice straight away.
        emit channelOpened(code);
    }
}

QStringList CloudSimulator::channels() const
{
    return m_channels.keys();
}

// True means that the text was handed to a registered channel, not that the device has received
// it.
bool CloudSimulator::sendToDevice(const QString &code, const QString &text)
{
    QWebSocket *socket = m_channels.value(code);
    if (!socket)
        return false;
    socket->sendTextMessage(text);
    return true;
}

// Does nothing for an unknown code. The entry leaves m_channels only when the socket reports its
// disconnect, so channels() may still list the code for a moment.
void CloudSimulator::closeChannel(const QString &code)
{
    if (QWebSocket *socket = m_channels.value(code))
        socket->close();
}

#include "CloudSimulator.moc"
