// The cloud client against the fake cloud service on loopback.
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "CloudSimulator.h"
#include "CloudTestSupport.h"

using namespace cloudtest;

namespace {

// What one callback saw.
struct Outcome
{
    // Counts the calls, so that a test can tell "not yet", "once" and "twice" apart.
    int calls = 0;
    // -1 means that the callback has not run. That differs from 0, which stands for a request that
    // got no answer.
    int status = -1;
    bool ok = false;
    QByteArray body;
    bool onClientThread = false;
    // Turns null when the client disposes of the reply, which lets a test observe the disposal
    // without touching freed memory.
    QPointer<QNetworkReply> reply;
};

// The callback holds a reference, so the Outcome must live until the request has ended or its
// client has been deleted.
NuvelaCloud::Callback recordInto(Outcome &outcome)
{
    return [&outcome](QNetworkReply *reply, bool ok) {
        ++outcome.calls;
        // Without an answer the attribute is an invalid QVariant, which converts to 0.
        outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        outcome.ok = ok;
        // A failed reply may already be closed. The check avoids reading from a closed device and
        // leaves the body empty.
        outcome.body = reply->isReadable() ? reply->readAll() : QByteArray();
        outcome.onClientThread = QThread::currentThread() == qApp->thread();
        outcome.reply = reply;
    };
}

// Port 0 lets the system choose a free port. The server closes when it goes out of scope, so a
// connection to the returned port is refused.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class tst_NuvelaCloud : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { directLoopback(); }
    void init();
    void cleanup();
    void requestCarriesMethodPathAndCompactBody_data();
    void requestCarriesMethodPathAndCompactBody();
    void callbackRunsOnceWithStatus_data();
    void callbackRunsOnceWithStatus();
    void pathsResolveUnderTheBase_data();
    void pathsResolveUnderTheBase();
    void bearerToken();
    void tokenNeverReachesTheLog();
    void redirectStaysWithItsOrigin_data();
    void redirectStaysWithItsOrigin();
    void tokenTravelsOnlyOverASafeLink_data();
    void tokenTravelsOnlyOverASafeLink();
    void answerUpToTheBound_data();
    void answerUpToTheBound();
    void malformedHeaderBlockIsNoAnswer_data();
    void malformedHeaderBlockIsNoAnswer();
    void noStateCarriedBetweenRequests();
    void emptyCallbackIsAllowed();
    void clientDeletedWithRequestPending();
    void hostDeletesClientFromCallback_data();
    void hostDeletesClientFromCallback();
    void driverKeepsNoIdFromABrokenAnswer();

private:
    // How the lookup of the device code is answered: "known" (found, id 7),
    // "fail" (503), "silent", "refused" (nobody listening), "stalled" or
    // "cut short" (a 200 whose body never comes in full), "oversized" (a
    // body above the bound); anything else leaves the code unknown.
    void arrangeLookup(const QString &setup, const QString &code);

    CloudSimulator *m_sim = nullptr;
    NuvelaCloud *m_client = nullptr;
};

void tst_NuvelaCloud::init()
{
    m_sim = new CloudSimulator;
    QVERIFY(m_sim->listen());
    m_client = new NuvelaCloud;
    // No websocket base is set here, as most of these tests use plain requests without a driver.
    m_client->setApiBase(m_sim->apiBase());
}

void tst_NuvelaCloud::cleanup()
{
    delete m_client;
    // Some tests delete the client themselves and leave the pointer null, which makes the delete
    // above harmless.
    m_client = nullptr;
    delete m_sim;
    // One test replaces the proxy of the whole application. Running the loopback setup again keeps
    // that from reaching the tests after it.
    directLoopback();
}

// Call this after init() and before the request. "refused" redirects the client to a dead port,
// while the other setups change how the simulator answers.
void tst_NuvelaCloud::arrangeLookup(const QString &setup, const QString &code)
{
    // Setups without a branch, such as "unknown", "redirect" and "token", fall through and leave
    // the lookup at its normal 404. "stalled" and "cut short" share a branch whose last argument
    // tells them apart: true closes the connection, false keeps it open in silence.
    if (setup == "known")
        m_sim->addDevice(code, 7);
    else if (setup == "fail")
        m_sim->setOverride("GET", "device", 503);
    else if (setup == "silent")
        m_sim->setOverride("GET", "device", 0);
    else if (setup == "refused")
        m_client->setApiBase(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())));
    else if (setup == "stalled" || setup == "cut short")
        m_sim->setBrokenAnswer("GET", "device", setup == "cut short");
    else if (setup == "oversized")
        m_sim->setOversizedAnswer("GET", "device", NuvelaCloud::AnswerLimit + 1024);
}

void tst_NuvelaCloud::requestCarriesMethodPathAndCompactBody_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");

    // The full registration document, with a space, an empty string, a boolean and a number, so
    // that each kind of value passes through the serializer.
    const QJsonObject document{{"code", "00ab12xyz"}, {"pcb", "P 1"}, {"version", "1.0"},
                               {"device_id", ""}, {"online", true}, {"id", 7}};
    // A body on a GET is unusual in HTTP, but the lookup depends on it: the device code travels
    // there and not in the URL.
    QTest::newRow("GET device with a body") << QByteArray("GET") << "device" << QJsonObject{{"code", "00ab12xyz"}};
    QTest::newRow("PATCH device_model") << QByteArray("PATCH") << "device_model" << QJsonObject{{"code", 480854}};
    QTest::newRow("POST device_model") << QByteArray("POST") << "device_model" << document;
    QTest::newRow("PUT device") << QByteArray("PUT") << "device" << document;
    QTest::newRow("POST device_work_records") << QByteArray("POST") << "device_work_records"
                                              << QJsonObject{{"page_size", "297x210"}, {"page_area", 62370}};
}

void tst_NuvelaCloud::requestCarriesMethodPathAndCompactBody()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);

    Outcome outcome;
    m_client->customRequest(path, method, body, recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);

    // Just one request may reach the server, so a repeated send would fail here.
    QCOMPARE(m_sim->requests().size(), 1);
    const CloudSimulator::Request received = m_sim->requests().first();
    QCOMPARE(received.method, method);
    QCOMPARE(received.path, path);
    // Compared byte for byte. This works because Qt writes the keys of a JSON object in sorted
    // order, whatever the order of insertion.
    QCOMPARE(received.body, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QVERIFY(received.jsonContentType);
    // No token was set, so no bearer header may be sent.
    QVERIFY(!received.bearer);
}

void tst_NuvelaCloud::callbackRunsOnceWithStatus_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("body");
    // An empty text means that an answer did arrive, even a 404 or 503, and that no "no answer"
    // line may be logged.
    QTest::addColumn<QString>("why"); // in the client's debug line when no answer came

    QTest::newRow("known device 200") << "known" << 200 << true << QByteArray(R"({"id":7})") << "";
    // An error status is still an answer: the callback gets the real code with ok false, whereas a
    // missing answer gives status 0.
    QTest::newRow("unknown device 404") << "unknown" << 404 << false << QByteArray() << "";
    QTest::newRow("service fails 503") << "fail" << 503 << false << QByteArray() << "";
    QTest::newRow("silent service times out") << "silent" << 0 << false << QByteArray() << "time-out";
    QTest::newRow("nobody listening") << "refused" << 0 << false << QByteArray() << "refused";
    // A 200 whose body never comes in full is no answer, whatever its headers said.
    QTest::newRow("headers then silence") << "stalled" << 0 << false << QByteArray() << "time-out";
    QTest::newRow("answer cut short") << "cut short" << 0 << false << QByteArray() << "closed";
    // The log line has to name the bound, which tells this case from a time-out or a closed
    // connection.
    QTest::newRow("answer above the bound") << "oversized" << 0 << false << QByteArray()
                                            << QString::number(NuvelaCloud::AnswerLimit);
}

void tst_NuvelaCloud::callbackRunsOnceWithStatus()
{
    QFETCH(QString, setup);
    QFETCH(int, status);
    QFETCH(bool, ok);
    QFETCH(QByteArray, body);
    QFETCH(QString, why);

    arrangeLookup(setup, "00ab12xyz");
    // Short enough to keep the silent rows quick. The waits further down are chosen to be longer
    // than this.
    m_client->setTimeout(300);

    // The capture must exist before the request starts, or the first debug lines would be missed.
    LogCapture capture;
    Outcome outcome;
    m_client->customRequest("device", "GET", QJsonObject{{"code", "00ab12xyz"}}, recordInto(outcome));
    QCOMPARE(outcome.calls, 0); // the call does not wait for the answer
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.ok, ok);
    QVERIFY(outcome.onClientThread);
    // The "stalled" and "cut short" rows did receive a 200 in the headers. Neither that status nor
    // part of a body may reach the callback.
    if (status == 0)
        QCOMPARE(outcome.body, QByteArray()); // nothing of a broken answer comes through
    else if (!body.isEmpty())
        QCOMPARE(outcome.body, body);
    const QStringList why_lines = LogCapture::lines().filter("NuvelaCloud::").filter("no answer");
    if (why.isEmpty()) {
        QVERIFY2(why_lines.isEmpty(), qPrintable(why_lines.join('\n')));
    } else {
        // One line per failed request: when a time-out also closes the connection, the failure
        // must not be reported twice.
        QCOMPARE(why_lines.size(), 1);
        QVERIFY2(why_lines.first().contains(why, Qt::CaseInsensitive), qPrintable(why_lines.first()));
    }

    // The client disposes of the reply after the callback, and never calls twice.
    QTRY_VERIFY(outcome.reply.isNull());
    // Longer than the 300 ms time-out, so a timer left running after an answer would fire now and
    // show as a second call.
    QTest::qWait(400);
    QCOMPARE(outcome.calls, 1);
}

void tst_NuvelaCloud::pathsResolveUnderTheBase_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << "/" << "device";
    QTest::newRow("prefix with slash") << "/api/v1/" << "api/v1/device";
    // Standard URL resolution would replace the last segment and give "api/device". The client has
    // to treat the base as a directory with or without the slash.
    QTest::newRow("prefix without slash") << "/api/v1" << "api/v1/device";
}

void tst_NuvelaCloud::pathsResolveUnderTheBase()
{
    QFETCH(QString, basePath);
    QFETCH(QString, expected);
    QUrl base = m_sim->apiBase();
    base.setPath(basePath);
    m_client->setApiBase(base);

    Outcome outcome;
    m_client->customRequest("device", "GET", {}, recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    // The recorded path has no leading slash, so the root base gives plain "device".
    QCOMPARE(m_sim->requests().first().path, expected);
}

void tst_NuvelaCloud::bearerToken()
{
    m_sim->setToken("right-token");
    m_sim->addDevice("c1", 1);

    // Each request is awaited before the next one starts, so the order in the simulator's list is
    // the order of the outcomes.
    Outcome without, wrong, right;
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(without));
    QTRY_COMPARE(without.calls, 1);
    m_client->setToken("wrong-token");
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(wrong));
    QTRY_COMPARE(wrong.calls, 1);
    // A new token takes effect with the next request; the client does not have to be created
    // again.
    m_client->setToken("right-token");
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(right));
    QTRY_COMPARE(right.calls, 1);

    QCOMPARE(without.status, 401);
    QCOMPARE(wrong.status, 401);
    QCOMPARE(right.status, 200);
    const QList<CloudSimulator::Request> seen = m_sim->requests();
    QCOMPARE(seen.size(), 3);
    QVERIFY(!seen.at(0).bearer);
    // The simulator notes separately whether a bearer header came and whether it matched. The
    // wrong token therefore shows as sent but not accepted.
    QVERIFY(seen.at(1).bearer && !seen.at(1).authorized);
    QVERIFY(seen.at(2).bearer && seen.at(2).authorized);
}

void tst_NuvelaCloud::tokenNeverReachesTheLog()
{
    const QString token = QStringLiteral("tok-5f1e9c0d-never-print-me");
    m_sim->setToken(token);
    m_sim->addDevice("c1", 1);
    // The three requests end in different ways, answered, failed and silent, so the log lines of
    // each ending are searched for the token.
    m_sim->setOverride("PUT", "device", 500);
    m_sim->setOverride("PATCH", "device_model", 0);
    m_client->setToken(token);
    m_client->setTimeout(300);

    QStringList lines;
    {
        LogCapture capture;
        Outcome answered, failed, silent;
        m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(answered));
        m_client->customRequest("device", "PUT", {{"code", "c1"}}, recordInto(failed));
        m_client->customRequest("device_model", "PATCH", {{"code", 1}}, recordInto(silent));
        QTRY_COMPARE(answered.calls + failed.calls + silent.calls, 3);
        QCOMPARE(answered.status, 200);
        // Copied while the capture is still alive, since it ends with this block.
        lines = LogCapture::lines();
    }
    // The log did record the traffic, just not the secret.
    QVERIFY(lines.filter("NuvelaCloud::customRequest").size() >= 3);
    // The simulator's own log lines must be present too, as they pass through the same search.
    QVERIFY(!lines.filter("zr.cloudsim").isEmpty());
    QVERIFY2(lines.filter(token).isEmpty(), qPrintable(lines.filter(token).join('\n')));
    // The first twelve characters are "tok-5f1e9c0d". Searching for them also finds a token that
    // was shortened before it was logged.
    QVERIFY(lines.filter(token.left(12)).isEmpty());
}

// A redirect is followed only within the origin of the request: the token
// and the body never go to a host, port or scheme the client was not given.
void tst_NuvelaCloud::redirectStaysWithItsOrigin_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("followed");

    // 307 and 308 oblige the client to repeat the same method and body, so the lookup still
    // carries its code after the redirect.
    QTest::newRow("same origin, absolute") << "same" << 307 << true;
    QTest::newRow("same origin, relative") << "relative" << 308 << true;
    QTest::newRow("another port") << "other port" << 307 << false;
    QTest::newRow("another port, 302") << "other port" << 302 << false;
    QTest::newRow("another host name") << "other name" << 307 << false;
    QTest::newRow("another scheme") << "other scheme" << 307 << false;
}

void tst_NuvelaCloud::redirectStaysWithItsOrigin()
{
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(bool, followed);

    // The second server accepts the same token and knows the same code under id 9. A redirect
    // followed by mistake would succeed there and be noticed.
    CloudSimulator elsewhere;
    QVERIFY(elsewhere.listen());
    const QString token = QStringLiteral("tok-stays-home");
    m_sim->setToken(token);
    elsewhere.setToken(token);
    m_sim->addDevice("c1", 7);
    elsewhere.addDevice("c1", 9);
    m_client->setToken(token);
    m_client->setTimeout(2000);

    const QByteArray port = QByteArray::number(m_sim->httpPort());
    QByteArray location;
    if (target == "same")
        location = "http://127.0.0.1:" + port + "/device";
    else if (target == "relative")
        location = "/device";
    else if (target == "other port")
        location = "http://127.0.0.1:" + QByteArray::number(elsewhere.httpPort()) + "/device";
    else if (target == "other name")
        location = "http://localhost:" + port + "/device";
    else
        location = "https://127.0.0.1:" + port + "/device";
    // The last argument limits the redirect to one request, so a followed redirect meets the
    // normal answer instead of going in circles.
    m_sim->setRedirect("GET", "device", location, status, 1);

    LogCapture capture;
    Outcome outcome;
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);

    // Checked in both cases: the other server must not see even a request without a token.
    QVERIFY(elsewhere.requests().isEmpty());
    if (followed) {
        QCOMPARE(outcome.status, 200);
        // Id 7 shows that the answer came from the first server; the other one would have given 9.
        QCOMPARE(json(outcome.body).value("id").toInt(), 7);
        // The original request and its repetition at the redirect target.
        QCOMPARE(m_sim->count("GET", "device"), 2);
        QVERIFY(m_sim->requests().last().authorized);
    } else {
        // A redirect that is not followed counts as no answer, so the callback sees 0 and not the
        // 307 or 302.
        QCOMPARE(outcome.status, 0);
        QVERIFY(!outcome.ok);
        QCOMPARE(m_sim->count("GET", "device"), 1);
        const QStringList lines = LogCapture::lines().filter("NuvelaCloud::").filter("another origin");
        QCOMPARE(lines.size(), 1);
        QVERIFY(!lines.first().contains(token));
    }
}

namespace {

// Stands in for every host beyond loopback: the application proxy of a test
// points here, so nothing the client sends ever leaves the machine. It keeps
// the first line each connection sends and never answers.
class CapturingProxy : public QTcpServer
{
public:
    // Serves as both an HTTP proxy and a recorder. The sockets are children of the server, so they
    // close when it is destroyed at the end of a test.
    CapturingProxy()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the loop takes all of them.
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces. Nothing is read until a whole line is there,
                    // and the "seen" mark keeps later header lines out of the list.
                    if (socket->canReadLine() && !socket->property("seen").toBool()) {
                        socket->setProperty("seen", true);
                        lines.append(socket->readLine().trimmed());
                    }
                });
            }
        });
    }
    QByteArrayList lines;
};

} // namespace

void tst_NuvelaCloud::tokenTravelsOnlyOverASafeLink_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("wireLine"); // what the proxy sees; empty when nothing is sent

    // The name ends in .invalid, a domain reserved so that it does not exist. Plain http would
    // show the token to everyone on the way, so the request is refused before it is sent.
    QTest::newRow("token over plain http to a remote host")
            << "http://cloud.invalid/api/" << "secret-token" << QByteArray();
    // Without a token plain http is allowed. An HTTP proxy receives the full URL in the request
    // line, which is how this row differs from the https one.
    QTest::newRow("no token over plain http") << "http://cloud.invalid/api/" << ""
                                              << QByteArray("GET http://cloud.invalid/api/device HTTP/1.1");
    // For https the proxy sees just a request to open a tunnel. The token would travel inside the
    // encryption, and here the tunnel is never granted.
    QTest::newRow("token over https") << "https://cloud.invalid/api/" << "secret-token"
                                      << QByteArray("CONNECT cloud.invalid:443 HTTP/1.1");
    // A scheme other than http or https is refused even though no token is at stake.
    QTest::newRow("not http at all") << "file:///tmp/" << "" << QByteArray();
}

void tst_NuvelaCloud::tokenTravelsOnlyOverASafeLink()
{
    QFETCH(QString, base);
    QFETCH(QString, token);
    QFETCH(QByteArray, wireLine);

    CapturingProxy proxy;
    QVERIFY(proxy.listen(QHostAddress::LocalHost));
    // The proxy applies to the whole application, so it stays in force until cleanup() sets up
    // loopback again.
    QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.serverPort()));
    m_client->setApiBase(QUrl(base));
    m_client->setToken(token);
    // The proxy does not answer, so requests that do go out end by this time-out. That is why
    // every row expects status 0.
    m_client->setTimeout(500);

    LogCapture capture;
    Outcome outcome;
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(outcome));
    QCOMPARE(outcome.calls, 0); // even a refusal comes later, like any outcome
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.status, 0);
    QVERIFY(!outcome.ok);
    QVERIFY(outcome.onClientThread);

    // Refusals are told from time-outs by this line, since the callback gets status 0 for both.
    const QStringList refusals = LogCapture::lines().filter("NuvelaCloud::customRequest").filter("refused");
    if (wireLine.isEmpty()) {
        QVERIFY(proxy.lines.isEmpty());
        // A refusal is logged once, and the text must not quote the token it protects.
        QCOMPARE(refusals.size(), 1);
        QVERIFY(!refusals.first().contains("secret-token"));
    } else {
        // The proxy handles the connection in the same event loop, so its line may arrive a little
        // after the callback.
        QTRY_COMPARE(proxy.lines.size(), 1);
        QCOMPARE(proxy.lines.first(), wireLine);
        QVERIFY(refusals.isEmpty());
    }
}

// The bound holds the body of an answer, not less: one of exactly the bound
// is an answer, one just above it is none.
void tst_NuvelaCloud::answerUpToTheBound_data()
{
    QTest::addColumn<qint64>("bytes"); // 0: chunks without end
    // An announced length lets the client judge the size from the headers. Without it the client
    // has to count the bytes as they arrive.
    QTest::addColumn<bool>("announced"); // by Content-Length, or ended by closing
    QTest::addColumn<int>("status");
    const qint64 limit = NuvelaCloud::AnswerLimit;
    // The bound is inclusive: a body of exactly AnswerLimit bytes passes, and AnswerLimit + 1 does
    // not.
    QTest::newRow("at the bound") << limit << true << 200;
    QTest::newRow("at the bound, unannounced") << limit << false << 200;
    QTest::newRow("one byte above") << limit + 1 << true << 0;
    QTest::newRow("one byte above, unannounced") << limit + 1 << false << 0;
    QTest::newRow("far above, unannounced") << 64 * limit << false << 0;
    // Such an answer never ends by itself, so only the count of received bytes can stop it before
    // the time-out.
    QTest::newRow("chunks without end") << qint64(0) << false << 0;
}

void tst_NuvelaCloud::answerUpToTheBound()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, announced);
    QFETCH(int, status);
    // 0 is not a size here but the mark for the endless answer.
    if (bytes == 0)
        m_sim->setEndlessChunks("GET", "device");
    else
        m_sim->setOversizedAnswer("GET", "device", bytes, announced);
    // Long enough that the bound, and not the time-out, should end the oversized answers. The log
    // check below confirms which of them did.
    m_client->setTimeout(5000);

    LogCapture capture;
    Outcome outcome;
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(outcome));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 5000);
    QCOMPARE(outcome.status, status);
    const QStringList why = LogCapture::lines().filter("NuvelaCloud::").filter("no answer");
    if (status == 200) {
        // The whole body must arrive, not merely the beginning up to some smaller buffer.
        QCOMPARE(outcome.body.size(), bytes);
        QCOMPARE(json(outcome.body).value("id").toInt(), 7);
        QVERIFY(why.isEmpty());
    } else {
        QVERIFY(outcome.body.isEmpty());
        QCOMPARE(why.size(), 1);
        // The reason must name the bound, because a time-out would give the same status and the
        // same empty body.
        QVERIFY2(why.first().contains(QString::number(NuvelaCloud::AnswerLimit)), qPrintable(why.first()));
    }
}

// The HTTP layer drops the whole header block when one line of it is
// malformed and reads the body up to the close: the length the block
// announced is lost, and a body cut short would pass for whole.
void tst_NuvelaCloud::malformedHeaderBlockIsNoAnswer_data()
{
    QTest::addColumn<QByteArray>("answer"); // raw bytes, then the server closes
    QTest::addColumn<int>("status");
    // The leading line break ends the header block. The seven bytes after it are a JSON object
    // without its closing brace, far short of the 100 announced.
    const QByteArray cut = "\r\n{\"id\":7";
    QTest::newRow("a line without colon, cut short")
            << "HTTP/1.1 200 OK\r\nX-A: 1\r\nbad line\r\nContent-Length: 100\r\n" + cut << 0;
    // Here the length stands before the malformed line, which shows that fields already read are
    // lost along with the later ones.
    QTest::newRow("length before a bad line, cut short")
            << "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nbad line\r\n" + cut << 0;
    QTest::newRow("a quote in a field name, cut short")
            << "HTTP/1.1 200 OK\r\npad\": x\r\nContent-Length: 100\r\n" + cut << 0;
    // The body is complete, but a block without any field looks just like one that was dropped, so
    // it is not accepted either.
    QTest::newRow("no header field at all") << QByteArray("HTTP/1.1 200 OK\r\n\r\n{\"id\":7}") << 0;
    // The close marks the end of the body, as HTTP allows when no length is given. One readable
    // field is enough to show that the block was kept.
    QTest::newRow("ended by the close, with a field")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"id\":7}") << 200;
}

void tst_NuvelaCloud::malformedHeaderBlockIsNoAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    // A bare socket server is used because the answer has to go out byte for byte, malformed lines
    // included.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, &server, [&server, answer] {
        QTcpSocket *socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
            // The blank line marks the end of the request headers. The request body may come in a
            // later read, and the "answered" mark prevents a second reply to it.
            if (socket->readAll().contains("\r\n\r\n") && !socket->property("answered").toBool()) {
                socket->setProperty("answered", true);
                socket->write(answer);
                // disconnectFromHost() sends what is still buffered before it closes, so the
                // client gets all the bytes and then the end of the stream.
                socket->disconnectFromHost();
            }
        });
    });
    m_client->setApiBase(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())));

    Outcome outcome;
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(outcome));
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.ok, status == 200);
    // A rejected answer delivers nothing, not even the part that arrived.
    QCOMPARE(outcome.body, status == 200 ? QByteArray("{\"id\":7}") : QByteArray());
}

// Cookies are neither kept nor sent: a peer cannot make the client hoard
// them from answer to answer, nor tie one request to the next.
void tst_NuvelaCloud::noStateCarriedBetweenRequests()
{
    m_sim->addDevice("c1", 7);
    // Makes the answers carry cookies, so that the client has something it could send back.
    m_sim->setCookies(3);
    Outcome first, second;
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(first));
    QTRY_COMPARE(first.calls, 1);
    QCOMPARE(first.status, 200);
    // Sent after the first answer was complete. Any cookie the client had kept would go out with
    // this request.
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(second));
    QTRY_COMPARE(second.calls, 1);
    QCOMPARE(second.status, 200);
    QCOMPARE(m_sim->requests().size(), 2);
    QCOMPARE(m_sim->requests().at(1).cookie, QByteArray());
}

void tst_NuvelaCloud::emptyCallbackIsAllowed()
{
    // Reports that need no reaction are sent with an empty callback, so the client has to check it
    // before calling.
    m_client->customRequest("device_work_records", "POST", {{"page_area", 1}}, {});
    // The spy may be created after the request, because nothing is answered until the event loop
    // runs in the wait below.
    QSignalSpy answered(m_sim, &CloudSimulator::answered);
    QTRY_COMPARE(answered.count(), 1);
    QCOMPARE(m_sim->count("POST", "device_work_records"), 1);
}

void tst_NuvelaCloud::clientDeletedWithRequestPending()
{
    m_sim->setOverride("GET", "device", 0);
    Outcome outcome;
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(outcome));
    // Deleting before the request has arrived would test a different case; here the client is
    // already waiting for the answer.
    QTRY_COMPARE(m_sim->count("GET", "device"), 1);
    delete m_client;
    // cleanup() deletes this pointer again, so it must be null by then.
    m_client = nullptr;
    QTest::qWait(100);
    // The callback of an abandoned request is dropped and not called with a failure, since its
    // owner may be gone as well.
    QCOMPARE(outcome.calls, 0);
}

// A host may drop the client from whatever its callback leads to. Nothing of
// the client runs after that (the sanitizer build checks the memory), and a
// second request still in flight is abandoned with it.
void tst_NuvelaCloud::hostDeletesClientFromCallback_data()
{
    // Each setup ends the request in a different way, and after each of them the client must not
    // touch its own members once the callback has returned.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("status");

    QTest::newRow("answer 200") << "known" << 200;
    QTest::newRow("answer 404") << "unknown" << 404;
    QTest::newRow("time-out") << "silent" << 0;
    QTest::newRow("time-out after the headers") << "stalled" << 0;
    QTest::newRow("answer cut short") << "cut short" << 0;
    QTest::newRow("answer above the bound") << "oversized" << 0;
    QTest::newRow("redirect elsewhere") << "redirect" << 0;
    // A token together with a plain http address makes the client refuse the request itself, so
    // this callback comes without any network traffic.
    QTest::newRow("token refused") << "token" << 0;
    QTest::newRow("nobody listening") << "refused" << 0;
}

void tst_NuvelaCloud::hostDeletesClientFromCallback()
{
    QFETCH(QString, setup);
    QFETCH(int, status);

    CloudSimulator elsewhere;
    QVERIFY(elsewhere.listen());
    arrangeLookup(setup, "c1");
    if (setup == "redirect")
        m_sim->setRedirect("GET", "device", elsewhere.apiBase().resolved(QUrl("device")).toEncoded());
    else if (setup == "token")
        m_client->setApiBase(QUrl("http://cloud.invalid/"));
    // Both sides share the token, so the lookups that reach the simulator are not turned away with
    // 401. It is also what triggers the "token" row.
    m_client->setToken("t");
    m_sim->setToken("t");
    m_client->setTimeout(300);

    // Shows that the client really was deleted inside the callback.
    QPointer<NuvelaCloud> watch(m_client);
    Outcome first, second;
    int firstCalls = 0;
    // The recorders are made here and copied into the callback below, which can then store what it
    // saw before it deletes the client.
    auto record = recordInto(first);
    auto recordSecond = recordInto(second);
    m_client->customRequest("device", "GET", {{"code", "c1"}},
                            [&, record, recordSecond](QNetworkReply *reply, bool ok) {
        record(reply, ok);
        ++firstCalls;
        // The driver's handler sends the next request, then the host's
        // handler decides the cutter is gone, and the client with it.
        m_client->customRequest("device_model", "PATCH", {{"code", 1}}, recordSecond);
        // The client is deleted while its own code is still on the stack below this callback, with
        // the second request just started.
        delete m_client;
        m_client = nullptr;
    });
    QTRY_COMPARE(firstCalls, 1);
    QVERIFY(watch.isNull());
    QCOMPARE(first.status, status);
    QTest::qWait(400); // past the time-out of the abandoned request
    QCOMPARE(firstCalls, 1);
    // The second request ends with its client and reports nothing, not even a failure.
    QCOMPARE(second.calls, 0);
}

// What the driver makes of it: a lookup whose 200 stops after the headers is
// no answer, so the driver stores no cloud "id" (it would be 0 and file work
// records for device 0).
void tst_NuvelaCloud::driverKeepsNoIdFromABrokenAnswer()
{
    // The lookup stalls after its headers, while the model request in the next line is cut off by
    // a close. Both kinds of broken 200 are thus covered in one run.
    m_sim->setBrokenAnswer("GET", "device", false);
    m_sim->setBrokenAnswer("PATCH", "device_model", true);
    m_client->setWsBase(m_sim->wsBase());
    m_client->setTimeout(300);
    auto driver = modelDriver();
    QSignalSpy answered(m_sim, &CloudSimulator::answered);

    driver->setNuvelaCloud(m_client, QStringLiteral("00ab12xyz"));
    QTRY_COMPARE(answered.count(), 2);
    // The lookup now counts as silent. Its retry waits ten seconds by default, so none can
    // interfere within this time.
    QTest::qWait(500); // past the client's time-out
    const QJsonObject document = driver->property_ptr("DEVICE_CLOUD")->value().toJsonObject();
    // The document itself was written at registration, so the missing keys below are due to the
    // broken answers and not to a missing document.
    QCOMPARE(document.value("code").toString(), QStringLiteral("00ab12xyz"));
    QVERIFY(!document.contains("id"));
    QVERIFY(!document.contains("device_model"));
    // Neither follow-up may happen: the device was not found, so there is nothing to update, and
    // it was not reported unknown, so there is nothing to create.
    QCOMPARE(m_sim->count("PUT", "device"), 0);
    QCOMPARE(m_sim->count("POST", "device_model"), 0);
}

QTEST_MAIN(tst_NuvelaCloud)
#include "tst_nuvela_cloud.moc"
