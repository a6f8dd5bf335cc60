// The WebSocket channel to the fake cloud, and the job reports sent on it.
#include <QTcpServer>
#include <QtTest>

#include "CloudSimulator.h"
#include "CloudTestSupport.h"

using namespace cloudtest;
using T = ZRDeviceInterface;

// Runs a driver's WebSocket channel against a simulator on the loopback interface. Registering a
// driver opens the channel, its state comes back through the driver's message signal, and a new
// text from the cloud or a decoded job reply makes the driver send a report. init() gives each
// test its own simulator and client, and openChannel() brings a driver to the connected state.
// Tests that need another endpoint change the client's WebSocket base before they register. Where
// the number of reports matters, a short wait follows the expected count, so that a surplus one
// would be noticed.
static const QString Code = QStringLiteral("00ab12xyz");

class tst_CloudChannel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void channelOpensAtTheCodeAndReportsItsState();
    void failedChannelReportsAnError();
    void secondRegistrationReopensTheSameSocket();
    void repeatedTextsAreDropped();
    void jobReportDocument_data();
    void jobReportDocument();
    void progressReplySendsAReport();
    void noChannelSendsNothing();
    void codeIsOnePathSegment_data();
    void codeIsOnePathSegment();
    void oversizedMessageIsDropped();
    void driverDeletedByAChannelMessage_data();
    void driverDeletedByAChannelMessage();

private:
    QStringList statusTexts(const QSignalSpy &spy) const;
    // Registers `driver` and waits for its channel to come up.
    bool openChannel(ZRCommonInterface *driver);

    // Both are created in init() and deleted in cleanup(). Drivers held by a test function are
    // gone by then, so they do not outlive the client they were registered with.
    CloudSimulator *m_sim = nullptr;
    NuvelaCloud *m_client = nullptr;
};

void tst_CloudChannel::initTestCase()
{
    directLoopback();
    // The enum must be known to the meta-type system for QSignalSpy to store it and for
    // statusTexts() to read it back from a QVariant.
    qRegisterMetaType<T::ZRDeviceMessage>();
}

void tst_CloudChannel::init()
{
    m_sim = new CloudSimulator;
    QVERIFY(m_sim->listen());
    m_sim->addDevice(Code, 7);
    m_client = new NuvelaCloud;
    m_client->setApiBase(m_sim->apiBase());
    m_client->setWsBase(m_sim->wsBase());
}

void tst_CloudChannel::cleanup()
{
    // The client goes first, while the simulator its addresses point to still exists.
    delete m_client;
    delete m_sim;
}

// Keeps the texts of DevStatus messages in the order they were emitted and skips other kinds, so
// tests can compare complete sequences.
QStringList tst_CloudChannel::statusTexts(const QSignalSpy &spy) const
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        if (args.at(0).value<T::ZRDeviceMessage>() == T::DevStatus)
            texts.append(args.at(1).toString());
    return texts;
}

bool tst_CloudChannel::openChannel(ZRCommonInterface *driver)
{
    // Both spies start before the registration, so nothing emitted during that call is missed.
    // They are new for each call, so a second opening has to produce its own connection and status
    // text.
    QSignalSpy opened(m_sim, &CloudSimulator::channelOpened);
    QSignalSpy messages(driver, &T::message);
    driver->setNuvelaCloud(m_client, Code);
    // Waits for both ends, since the simulator and the driver may notice the connection at
    // different moments. Returns false after five seconds.
    return QTest::qWaitFor([&] { return opened.count() == 1 && statusTexts(messages).contains("WEB SOCKET CONNECTED."); }, 5000);
}

void tst_CloudChannel::channelOpensAtTheCodeAndReportsItsState()
{
    auto driver = modelDriver();
    QSignalSpy messages(driver.get(), &T::message);
    QVERIFY(openChannel(driver.get()));
    QCOMPARE(m_sim->channels(), QStringList{Code});

    m_sim->closeChannel(Code);
    QTRY_VERIFY(statusTexts(messages).contains("WEB SOCKET DISCONNECTED."));
    // Comparing the whole list also rules out an error text or a repeated status in between.
    QCOMPARE(statusTexts(messages), (QStringList{"WEB SOCKET CONNECTED.", "WEB SOCKET DISCONNECTED."}));
}

void tst_CloudChannel::failedChannelReportsAnError()
{
    quint16 closed;
    {
        // Port 0 lets the system choose a free port. The probe closes at the end of the block,
        // which leaves a port number where nothing listens.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closed = probe.serverPort();
    }
    m_client->setWsBase(QStringLiteral("ws://127.0.0.1:%1/").arg(closed));
    auto driver = modelDriver();
    QSignalSpy messages(driver.get(), &T::message);
    driver->setNuvelaCloud(m_client, Code);
    QTRY_VERIFY(statusTexts(messages).contains("WEB SOCKET ERROR."));
    QVERIFY(!statusTexts(messages).contains("WEB SOCKET CONNECTED."));
}

void tst_CloudChannel::secondRegistrationReopensTheSameSocket()
{
    auto driver = modelDriver();
    setRecord(driver.get(), "TASK", QJsonObject{{"Percent", 5}});
    QSignalSpy messages(driver.get(), &T::message);
    QVERIFY(openChannel(driver.get()));
    QVERIFY(openChannel(driver.get()));
    // Gives a duplicate status text time to arrive before the count.
    QTest::qWait(100);
    // Connected once per opening: the slots were not connected a second time.
    QCOMPARE(statusTexts(messages).count("WEB SOCKET CONNECTED."), 2);

    QSignalSpy reports(m_sim, &CloudSimulator::reportReceived);
    QVERIFY(m_sim->sendToDevice(Code, "hello"));
    QTRY_COMPARE(reports.count(), 1);
    QTest::qWait(100);
    QCOMPARE(reports.count(), 1);
}

void tst_CloudChannel::repeatedTextsAreDropped()
{
    auto driver = modelDriver();
    setRecord(driver.get(), "TASK", QJsonObject{{"Percent", 5}});
    QVERIFY(openChannel(driver.get()));

    QSignalSpy reports(m_sim, &CloudSimulator::reportReceived);
    // Texts need not be JSON: any new one asks for a report.
    for (const char *text : {"A", "A", "not json {", "not json {", "A"})
        QVERIFY(m_sim->sendToDevice(Code, text));
    // Five texts give three reports: the first "A", the first "not json {", and the last "A". That
    // last one counts because a text is compared with the one just before it, not with all earlier
    // ones.
    QTRY_COMPARE(reports.count(), 3);
    QTest::qWait(150);
    QCOMPARE(reports.count(), 3);
}

void tst_CloudChannel::jobReportDocument_data()
{
    QTest::addColumn<bool>("hasPreview");
    QTest::addColumn<QByteArray>("preview");
    QTest::addColumn<QString>("previewJson"); // what follows "FileName" in the Runtime object

    QTest::newRow("no FILE_PREVIEW record") << false << QByteArray() << QString();
    QTest::newRow("empty preview is null") << true << QByteArray() << QString(R"(,"FilePreview":null)");
    // The length is passed explicitly because the data is binary. Ten bytes are three groups of
    // three and one left over, hence sixteen characters ending in "==". The last two bytes are not
    // valid UTF-8, so passing the data through text would damage them.
    QTest::newRow("preview in Base64") << true << QByteArray("\x89PNG\r\n\x1a\n\xff\xfe", 10)
                                       << QString(R"(,"FilePreview":"iVBORw0KGgr//g==")");
}

void tst_CloudChannel::jobReportDocument()
{
    QFETCH(bool, hasPreview);
    QFETCH(QByteArray, preview);
    QFETCH(QString, previewJson);

    // A bare driver is used because modelDriver() adds a FILE_PREVIEW record, and the first row
    // needs it to be absent.
    ZRCommonInterface driver;
    ensureRecord(&driver, "DEVICE_CLOUD", QJsonObject());
    if (hasPreview)
        setRecord(&driver, "FILE_PREVIEW", preview);
    const QJsonObject task{{"Status", 1}, {"FileName", "job 1.plt"}, {"TaskCopies", 10},
                           {"Finished", 3}, {"Percent", 30}};
    setRecord(&driver, "TASK", task);
    QVERIFY(openChannel(&driver));

    QSignalSpy reports(m_sim, &CloudSimulator::reportReceived);
    driver.device_task_to_cloud();
    QTRY_COMPARE(reports.count(), 1);
    // The text is compared character by character. QJsonObject writes its keys sorted, so the
    // order in which the task was filled does not matter, and FilePreview lands between FileName
    // and Finished.
    const QString expected =
            QStringLiteral(R"({"actions":["Runtime"],"message":{"Runtime":{"FileName":"job 1.plt")")
            + previewJson
            + QStringLiteral(R"(,"Finished":3,"Percent":30,"Status":1,"TaskCopies":10}},"sender":"Device"})");
    QCOMPARE(reports.first().at(1).toString(), expected);
    // The preview belongs to the report only; the TASK record must come out unchanged.
    QCOMPARE(driver.property_ptr("TASK")->value().toJsonObject(), task);
}

void tst_CloudChannel::progressReplySendsAReport()
{
    auto driver = modelDriver();
    QVERIFY(openChannel(driver.get()));
    QSignalSpy reports(m_sim, &CloudSimulator::reportReceived);
    // The second field becomes Status, the third FileName and the sixth Percent, which arrives as
    // 30.5.
    driver->decode_task("66,2,job.plt,10,3,30.5,a,b,c");
    QTRY_COMPARE(reports.count(), 1);
    const QJsonObject runtime = json(reports.first().at(1).toString().toUtf8())
                                        .value("message").toObject().value("Runtime").toObject();
    QCOMPARE(runtime.value("Status").toInt(), 2);
    QCOMPARE(runtime.value("FileName").toString(), QString("job.plt"));
    // QJsonValue::toInt() gives 0 for a number with a fraction, so this passes only if Percent was
    // stored as the whole number 30.
    QCOMPARE(runtime.value("Percent").toInt(), 30);
}

void tst_CloudChannel::noChannelSendsNothing()
{
    ZRCommonInterface driver;
    setRecord(&driver, "TASK", QJsonObject{{"Percent", 5}});
    // An announced message that never appears fails the test, so this also proves that the call
    // below was logged.
    QTest::ignoreMessage(QtDebugMsg, "ZRCommonInterface::device_task_to_cloud");
    driver.device_task_to_cloud();
    // Without a registered client, neither an outgoing report nor an incoming text may open a
    // channel.
    driver.slot_websocket_text_received("A");
    QVERIFY(m_sim->channels().isEmpty());
}

void tst_CloudChannel::codeIsOnePathSegment_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("path"); // as the handshake asks for it, "" for no request
    QTest::newRow("ordinary code unchanged") << Code << QByteArray("/base/00ab12xyz/Device/");
    QTest::newRow("dots and dashes unchanged") << "ab-1.2_x~" << QByteArray("/base/ab-1.2_x~/Device/");
    // Slashes, "?", "=" and "#" are escaped, so the code cannot add segments, a query or a
    // fragment. Dots are unreserved characters and stay as they are.
    QTest::newRow("path, query and fragment encoded")
        << "a b/../../x?q=1#f" << QByteArray("/base/a%20b%2F..%2F..%2Fx%3Fq%3D1%23f/Device/");
    QTest::newRow("non-ASCII encoded") << QString::fromUtf8("g\u00fc") << QByteArray("/base/g%C3%BC/Device/");
    // Since dots are not escaped, ".." would remain a step up in the path; no request may be sent
    // for it.
    QTest::newRow("a dot segment opens nothing") << ".." << QByteArray();
}

// The handshake's request line, read by a bare loopback server.
void tst_CloudChannel::codeIsOnePathSegment()
{
    QFETCH(QString, code);
    QFETCH(QByteArray, path);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QByteArray request;
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *peer = server.nextPendingConnection();
        // The request may arrive in pieces, so they are appended until the first line is complete.
        // This server never answers the handshake, which is why openChannel() cannot be used here.
        connect(peer, &QTcpSocket::readyRead, peer, [&request, peer] { request += peer->readAll(); });
    });
    m_client->setWsBase(QStringLiteral("ws://127.0.0.1:%1/base/").arg(server.serverPort()));
    auto driver = modelDriver();
    driver->setNuvelaCloud(m_client, code);
    if (path.isEmpty()) {
        // The absence of a request can only be shown by giving one time to arrive.
        QTest::qWait(200);
        QVERIFY(request.isEmpty());
        return;
    }
    QTRY_VERIFY(request.contains("\r\n"));
    QCOMPARE(request.left(request.indexOf("\r\n")), QByteArray("GET " + path + " HTTP/1.1"));
}

// A message beyond 1 MiB ends the channel with "too much data" and asks for
// nothing; the debug line says why.
void tst_CloudChannel::oversizedMessageIsDropped()
{
    auto driver = modelDriver();
    setRecord(driver.get(), "TASK", QJsonObject{{"Percent", 5}});
    QSignalSpy messages(driver.get(), &T::message);
    QVERIFY(openChannel(driver.get()));
    QSignalSpy reports(m_sim, &CloudSimulator::reportReceived);

    // These 1,048,560 one-byte characters stay just under the limit and must still ask for a
    // report. The second text, of 1,048,577, is one byte over it.
    QVERIFY(m_sim->sendToDevice(Code, QString(1024 * 1024 - 16, QLatin1Char('a'))));
    QTRY_COMPARE(reports.count(), 1);

    LogCapture log;
    QVERIFY(m_sim->sendToDevice(Code, QString(1024 * 1024 + 1, QLatin1Char('b'))));
    QTRY_VERIFY(statusTexts(messages).contains("WEB SOCKET DISCONNECTED."));
    QTest::qWait(100);
    QCOMPARE(reports.count(), 1);
    // contains() on a string list matches complete lines, so category, method name and wording
    // must all agree with the driver's debug output.
    QVERIFY2(log.lines().contains("zr.device ZRCommonInterface::slot_websocket_disconnected "
                                  "message larger than 1048576 bytes dropped"),
             qPrintable(log.lines().join('\n')));
}

void tst_CloudChannel::driverDeletedByAChannelMessage_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("connected") << "WEB SOCKET CONNECTED.";
    QTest::newRow("disconnected") << "WEB SOCKET DISCONNECTED.";
    QTest::newRow("error") << "WEB SOCKET ERROR.";
    // An address the socket refuses is reported before open() returns.
    QTest::newRow("error inside open") << "WEB SOCKET ERROR. (invalid address)";
}

// The host deletes the driver, and with it the socket, from inside the
// socket's own signal.
void tst_CloudChannel::driverDeletedByAChannelMessage()
{
    QFETCH(QString, text);
    if (text.endsWith(QLatin1String("(invalid address)"))) {
        text = QStringLiteral("WEB SOCKET ERROR.");
        // The bracket of the IPv6 host is never closed, which makes the URL invalid.
        m_client->setWsBase(QStringLiteral("ws://[::1/"));
    } else if (text == QLatin1String("WEB SOCKET ERROR.")) {
        quint16 closed;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closed = probe.serverPort();
        }
        m_client->setWsBase(QStringLiteral("ws://127.0.0.1:%1/").arg(closed));
    }
    // Ownership is released because the handler below deletes the driver; a smart pointer would
    // delete it a second time.
    auto *driver = modelDriver().release();
    // Becomes null when the driver dies, so a repeated text would delete nothing, and the test can
    // see that the deletion took place.
    QPointer<ZRCommonInterface> guard(driver);
    QStringList seen;
    connect(driver, &T::message, m_sim, [&](T::ZRDeviceMessage, const QString &message) {
        // Recorded before the deletion, into a list that belongs to the test and so survives the
        // driver.
        seen.append(message);
        if (message == text)
            delete guard.data();
    });
    // With the invalid address the driver is deleted before this call returns, so the raw pointer
    // must not be used from here on.
    driver->setNuvelaCloud(m_client, Code);
    if (text == QLatin1String("WEB SOCKET DISCONNECTED.")) {
        // The channel has to be up before the simulator can close it.
        QTRY_VERIFY(seen.contains("WEB SOCKET CONNECTED."));
        m_sim->closeChannel(Code);
    }
    QTRY_VERIFY(guard.isNull());
    QTest::qWait(100); // the socket is deleted from the event loop
    // The handler ran once: no status text was repeated during or after the deletion.
    QCOMPARE(seen.count(text), 1);
}

QTEST_MAIN(tst_CloudChannel)
#include "tst_cloud_channel.moc"
