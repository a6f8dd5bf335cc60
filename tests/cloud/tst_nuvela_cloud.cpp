// The cloud client against the fake cloud service on loopback.
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QtTest>

#include "CloudSimulator.h"
#include "CloudTestSupport.h"

using namespace cloudtest;

namespace {

// What one callback saw.
struct Outcome
{
    int calls = 0;
    int status = -1;
    bool ok = false;
    QByteArray body;
    bool onClientThread = false;
    QPointer<QNetworkReply> reply;
};

NuvelaCloud::Callback recordInto(Outcome &outcome)
{
    return [&outcome](QNetworkReply *reply, bool ok) {
        ++outcome.calls;
        outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        outcome.ok = ok;
        outcome.body = reply->isReadable() ? reply->readAll() : QByteArray();
        outcome.onClientThread = QThread::currentThread() == qApp->thread();
        outcome.reply = reply;
    };
}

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
    void emptyCallbackIsAllowed();
    void clientDeletedWithRequestPending();

private:
    CloudSimulator *m_sim = nullptr;
    NuvelaCloud *m_client = nullptr;
};

void tst_NuvelaCloud::init()
{
    m_sim = new CloudSimulator;
    QVERIFY(m_sim->listen());
    m_client = new NuvelaCloud;
    m_client->setApiBase(m_sim->apiBase());
}

void tst_NuvelaCloud::cleanup()
{
    delete m_client;
    delete m_sim;
}

void tst_NuvelaCloud::requestCarriesMethodPathAndCompactBody_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");

    const QJsonObject document{{"code", "00ab12xyz"}, {"pcb", "P 1"}, {"version", "1.0"},
                               {"device_id", ""}, {"online", true}, {"id", 7}};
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

    QCOMPARE(m_sim->requests().size(), 1);
    const CloudSimulator::Request received = m_sim->requests().first();
    QCOMPARE(received.method, method);
    QCOMPARE(received.path, path);
    QCOMPARE(received.body, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QVERIFY(received.jsonContentType);
    QVERIFY(!received.bearer);
}

void tst_NuvelaCloud::callbackRunsOnceWithStatus_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("known device 200") << "known" << 200 << true << QByteArray(R"({"id":7})");
    QTest::newRow("unknown device 404") << "unknown" << 404 << false << QByteArray();
    QTest::newRow("service fails 503") << "fail" << 503 << false << QByteArray();
    QTest::newRow("silent service times out") << "silent" << 0 << false << QByteArray();
    QTest::newRow("nobody listening") << "refused" << 0 << false << QByteArray();
}

void tst_NuvelaCloud::callbackRunsOnceWithStatus()
{
    QFETCH(QString, setup);
    QFETCH(int, status);
    QFETCH(bool, ok);
    QFETCH(QByteArray, body);

    if (setup == "known")
        m_sim->addDevice("00ab12xyz", 7);
    else if (setup == "fail")
        m_sim->setOverride("GET", "device", 503);
    else if (setup == "silent")
        m_sim->setOverride("GET", "device", 0);
    else if (setup == "refused")
        m_client->setApiBase(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())));
    m_client->setTimeout(300);

    Outcome outcome;
    m_client->customRequest("device", "GET", QJsonObject{{"code", "00ab12xyz"}}, recordInto(outcome));
    QCOMPARE(outcome.calls, 0); // the call does not wait for the answer
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.ok, ok);
    QVERIFY(outcome.onClientThread);
    if (!body.isEmpty())
        QCOMPARE(outcome.body, body);

    // The client disposes of the reply after the callback, and never calls twice.
    QTRY_VERIFY(outcome.reply.isNull());
    QTest::qWait(400);
    QCOMPARE(outcome.calls, 1);
}

void tst_NuvelaCloud::pathsResolveUnderTheBase_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << "/" << "device";
    QTest::newRow("prefix with slash") << "/api/v1/" << "api/v1/device";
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
    QCOMPARE(m_sim->requests().first().path, expected);
}

void tst_NuvelaCloud::bearerToken()
{
    m_sim->setToken("right-token");
    m_sim->addDevice("c1", 1);

    Outcome without, wrong, right;
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(without));
    QTRY_COMPARE(without.calls, 1);
    m_client->setToken("wrong-token");
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(wrong));
    QTRY_COMPARE(wrong.calls, 1);
    m_client->setToken("right-token");
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(right));
    QTRY_COMPARE(right.calls, 1);

    QCOMPARE(without.status, 401);
    QCOMPARE(wrong.status, 401);
    QCOMPARE(right.status, 200);
    const QList<CloudSimulator::Request> seen = m_sim->requests();
    QCOMPARE(seen.size(), 3);
    QVERIFY(!seen.at(0).bearer);
    QVERIFY(seen.at(1).bearer && !seen.at(1).authorized);
    QVERIFY(seen.at(2).bearer && seen.at(2).authorized);
}

void tst_NuvelaCloud::tokenNeverReachesTheLog()
{
    const QString token = QStringLiteral("tok-5f1e9c0d-never-print-me");
    m_sim->setToken(token);
    m_sim->addDevice("c1", 1);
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
        lines = LogCapture::lines();
    }
    // The log did record the traffic, just not the secret.
    QVERIFY(lines.filter("NuvelaCloud::customRequest").size() >= 3);
    QVERIFY(!lines.filter("zr.cloudsim").isEmpty());
    QVERIFY2(lines.filter(token).isEmpty(), qPrintable(lines.filter(token).join('\n')));
    QVERIFY(lines.filter(token.left(12)).isEmpty());
}

void tst_NuvelaCloud::emptyCallbackIsAllowed()
{
    m_client->customRequest("device_work_records", "POST", {{"page_area", 1}}, {});
    QSignalSpy answered(m_sim, &CloudSimulator::answered);
    QTRY_COMPARE(answered.count(), 1);
    QCOMPARE(m_sim->count("POST", "device_work_records"), 1);
}

void tst_NuvelaCloud::clientDeletedWithRequestPending()
{
    m_sim->setOverride("GET", "device", 0);
    Outcome outcome;
    m_client->customRequest("device", "GET", {{"code", "c1"}}, recordInto(outcome));
    QTRY_COMPARE(m_sim->count("GET", "device"), 1);
    delete m_client;
    m_client = nullptr;
    QTest::qWait(100);
    QCOMPARE(outcome.calls, 0);
}

QTEST_MAIN(tst_NuvelaCloud)
#include "tst_nuvela_cloud.moc"
