// The reference host's cloud link against the in-process fake cloud and
// cutter simulator over loopback: cloud options and token sources,
// registration once the cutter's information is in, the Register button,
// job reports and the work record of a job run from the job panel, and a
// token that shows nowhere.
#include <QAbstractButton>
#include <QCommandLineParser>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

#include "CloudPanel.h"
#include "CloudSimulator.h"
#include "DriverDiagnostics.h"
#include "HostTestSupport.h"
#include "ConnectionBar.h"
#include "CutterSimulator.h"
#include "HostTranslation.h"
#include "JobPanel.h"
#include "JogPad.h"
#include "MainWindow.h"
#include "ZRCloudLink.h"
#include "ZRCloudSettings.h"
#include "ZRDeviceProperty.h"
#include "ZRJob.h"
#include "ZRPluginLoader.h"

namespace {

// The code carries the model number inside it: the checks below expect characters three to six,
// "ab12", read in base 36: 10*46656 + 11*1296 + 1*36 + 2 = 480854. Change one of the two constants
// and the other has to follow.
const QString Code = QStringLiteral("00ab12xyz");
const int ModelNumber = 480854; // "ab12" read in base 36
// Searched for as a plain substring in widget texts, error messages and the log, so it has to be a
// text that cannot turn up there by chance.
const QString Token = QStringLiteral("tok-5be1d0-host-secret");

// Everything anybody in the process logs, for the token check at the end.
QMutex logMutex;
// Grows over the whole run and is not cleared between cases, because the last case searches the
// output of all the others. Take logMutex before touching it.
QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;

// Qt may call a message handler from whichever thread logs, hence the lock. The inner block
// releases it before the previous handler runs, so that handler is not called with logMutex held.
// Debug and info lines are only stored; warnings and worse are also passed on, so they still show
// in the test output.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&logMutex);
        capturedLog << QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + text;
    }
    if (type != QtDebugMsg && type != QtInfoMsg && previousHandler)
        previousHandler(type, context, text);
}

// Every text a widget and its descendants show or hold.
QStringList widgetTexts(QWidget *root)
{
    // findChildren leaves out the widget it is called on, so the root is added by hand; otherwise
    // its own title and tool tip would go unchecked.
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    QStringList texts;
    for (QWidget *widget : std::as_const(widgets)) {
        texts << widget->windowTitle() << widget->toolTip() << widget->statusTip();
        // A line edit gives both text() and displayText(), since the two differ when the echo mode
        // masks the input: a masked token would still be found in text(). A combo box gives all
        // its entries, not just the current one.
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            texts << edit->text() << edit->placeholderText() << edit->displayText();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        else if (auto *log = qobject_cast<QPlainTextEdit *>(widget))
            texts << log->toPlainText();
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
    }
    return texts;
}

bool anyContains(const QStringList &texts, const QString &needle)
{
    for (const QString &text : texts)
        if (text.contains(needle))
            return true;
    return false;
}

// Text that is not a JSON object gives an empty object, so bad input shows up as missing values in
// the comparisons that follow.
QJsonObject parseObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

// The plugin loader and the temporary directory serve the whole run, while the simulators and the
// window are made anew by init() for each case and each data row. Files written by one row
// therefore stay for the next, but connections, registrations and panel contents do not.
class tst_HostCloud : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandLineOptions_data();
    void commandLineOptions();
    void tokenSources_data();
    void tokenSources();
    void registersOnceTheCutterInfoIsIn_data();
    void registersOnceTheCutterInfoIsIn();
    void registerButtonNeedsLinkAndGoodSettings();
    void jobSendsReportsAndWorkRecord();
    void panelTextsInJapanese();
    // Qt Test runs the slots in the order they are declared, so this one has to stay the last: a
    // case declared after it would log without being checked.
    void tokenNeverReachesTheDebugLog();

private:
    void connectCutter();
    ZRCloudSettings cloudSettings(const QString &tokenFile = QString()) const;
    QString writeFile(const QString &name, const QByteArray &content, QFile::Permissions permissions);
    void verifyTokenHidden();

    std::unique_ptr<CutterSimulator> m_cutter;
    std::unique_ptr<CloudSimulator> m_cloud;
    ZRPluginLoader m_loader;
    // Declared after m_loader and so destroyed before it: the window works with a driver that came
    // from the loader's plugin.
    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_dir;
};

// The settings are redirected before the first window exists, so the run works on settings inside
// the temporary directory. The plugin's path comes from ZR_PLUGIN_FILE; without a loadable plugin
// the run stops here, since no case can create a driver.
void tst_HostCloud::initTestCase()
{
    QVERIFY(m_dir.isValid());
    hosttest::useTestSettings(m_dir.filePath("settings"));
    QVERIFY2(m_loader.load(qEnvironmentVariable("ZR_PLUGIN_FILE")), qPrintable(m_loader.errorString()));
    // The client's traffic lines too, so that the log check sees everything.
    QLoggingCategory::setFilterRules(QStringLiteral("zr.nuvelacloud.debug=true"));
    // The handler replaced here is kept because captureMessage still passes warnings and errors to
    // it.
    previousHandler = qInstallMessageHandler(captureMessage);
}

// Runs before every data row as well. The simulators listen before the window is made, so their
// ports are known by the time a case fills in its settings.
void tst_HostCloud::init()
{
    // A token left in the environment the tests are started from would otherwise be picked up by
    // the rows that expect none.
    qunsetenv("ZR_CLOUD_TOKEN");
    m_cutter = std::make_unique<CutterSimulator>();
    QVERIFY2(m_cutter->listenTcp(), qPrintable(m_cutter->errorString()));
    m_cutter->setSpeedUp(20);
    // Machine information of its own (model, device id, PCB, hardware,
    // firmware, configuration), so that the registration shows it was read.
    m_cutter->setCcmdRegister(
        2, {CutterSimulator::modelName(), "SN-HOST-42", "PCB-HOST-7", "V9", "FW-HOST-9", "CFG01"});
    m_cloud = std::make_unique<CloudSimulator>();
    QVERIFY(m_cloud->listen());
    m_cloud->setToken(Token);

    ZRDeviceInterface *driver = m_loader.createDriver();
    QVERIFY2(driver, qPrintable(m_loader.errorString()));
    m_window = std::make_unique<MainWindow>(driver);
    // The driver's lines go to the window's log: they are checked for the
    // token as well.
    m_window->diagnostics()->setEnabled(true);
    // These lines reach the window through a signal and not through the message handler, so they
    // are copied into the same list under a prefix of their own. The lock is the one
    // captureMessage takes.
    connect(m_window->diagnostics(), &DriverDiagnostics::line, this, [](const QString &text) {
        QMutexLocker lock(&logMutex);
        capturedLog << QStringLiteral("zr.device ") + text;
    });
    m_window->show();
}

// The window goes first, so that its connections are closed while both simulators still exist.
void tst_HostCloud::cleanup()
{
    m_window.reset();
    m_cloud.reset();
    m_cutter.reset();
    qunsetenv("ZR_CLOUD_TOKEN");
}

// Connects the way an operator does, through the bar's button, and waits until the link is up. A
// failed check leaves only this helper: the calling case is marked as failed but carries on with
// its next line.
void tst_HostCloud::connectCutter()
{
    ConnectionBar *bar = m_window->connectionBar();
    bar->setTcpAddress(QStringLiteral("127.0.0.1"), m_cutter->tcpPort());
    QTest::mouseClick(bar->connectButton(), Qt::LeftButton);
    QTRY_COMPARE(bar->state(), ZRLink::Connected);
}

// Describes the fake cloud of the current case, so it can only be called after init(). The token
// itself is not part of the settings: they carry just a file path, and an empty one leaves
// ZR_CLOUD_TOKEN as the source. The time-out keeps its default, which the registration case
// expects to be 5000.
ZRCloudSettings tst_HostCloud::cloudSettings(const QString &tokenFile) const
{
    ZRCloudSettings settings;
    settings.api = m_cloud->apiBase().toString();
    settings.ws = m_cloud->wsBase();
    settings.code = Code;
    settings.tokenFile = tokenFile;
    return settings;
}

// Returns the full path, or an empty string when the file cannot be opened. A name may be used
// again within the run, as "token" is: the old content is truncated and the permissions are
// replaced as a whole. Every caller includes WriteOwner, which lets the next row open the same
// file for writing.
QString tst_HostCloud::writeFile(const QString &name, const QByteArray &content, QFile::Permissions permissions)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(content);
    file.close();
    file.setPermissions(permissions);
    return file.fileName();
}

// No widget of the window (the settings dialog included) holds the token.
void tst_HostCloud::verifyTokenHidden()
{
    const QStringList texts = widgetTexts(m_window.get());
    // Checks first that the texts were really collected, in either language; with an empty list
    // the token check below would pass without having looked at anything.
    QVERIFY(anyContains(texts, QStringLiteral("Register")) || anyContains(texts, QStringLiteral("登録")));
    QVERIFY(!anyContains(texts, Token));
}

// Rows that are refused end in filler values: the test returns before it compares them.
void tst_HostCloud::commandLineOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("api");
    QTest::addColumn<QString>("effectiveWs");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("timeout");

    const QString api = "http://127.0.0.1:8080/api";
    QTest::newRow("none: no cloud") << QStringList{} << true << "" << "ws:" << "" << 5000;
    QTest::newRow("all given") << QStringList{"--cloud-api", api, "--cloud-ws", "ws://127.0.0.1:9/ch/", "--cloud-code",
                                              Code, "--cloud-token-file", "/tmp/t", "--cloud-timeout", "1500"}
                               << true << api << "ws://127.0.0.1:9/ch/" << Code << 1500;
    QTest::newRow("WebSocket address made from http") << QStringList{"--cloud-api", api, "--cloud-code", Code} << true
                                                      << api << "ws://127.0.0.1:8080/api/" << Code << 5000;
    QTest::newRow("WebSocket address made from https")
        << QStringList{"--cloud-api=https://127.0.0.1/", "--cloud-code=X1"} << true << "https://127.0.0.1/"
        << "wss://127.0.0.1/" << "X1" << 5000;
    QTest::newRow("code alone, the rest entered in the window")
        << QStringList{"--cloud-code", Code} << true << "" << "ws:" << Code << 5000;
    QTest::newRow("API address not http") << QStringList{"--cloud-api", "ftp://127.0.0.1/"} << false << "" << "" << ""
                                          << 0;
    QTest::newRow("WebSocket address not ws") << QStringList{"--cloud-api", api, "--cloud-ws", "http://127.0.0.1/"}
                                              << false << "" << "" << "" << 0;
    QTest::newRow("code with a slash") << QStringList{"--cloud-code", "ab/cd"} << false << "" << "" << "" << 0;
    QTest::newRow("code with a space") << QStringList{"--cloud-code", "ab cd"} << false << "" << "" << "" << 0;
    QTest::newRow("time-out not a number") << QStringList{"--cloud-timeout", "soon"} << false << "" << "" << "" << 0;
    QTest::newRow("time-out zero") << QStringList{"--cloud-timeout", "0"} << false << "" << "" << "" << 0;
    // The parser has to know --cloud-token for this row to work: an unknown option would already
    // fail in parse(), before fromParser() can refuse it.
    QTest::newRow("token on the command line") << QStringList{"--cloud-api", api, "--cloud-code", Code,
                                                              "--cloud-token", Token}
                                               << false << "" << "" << "" << 0;
}

void tst_HostCloud::commandLineOptions()
{
    QFETCH(QStringList, args);
    QFETCH(bool, accepted);

    QCommandLineParser parser;
    ZRCloudSettings::addOptions(parser);
    // parse() reports errors through its return value, whereas process() would end the test
    // program. The first entry stands for the program name, which the parser skips.
    QVERIFY2(parser.parse(QStringList{"zr-host"} + args), qPrintable(parser.errorText()));
    ZRCloudSettings settings;
    QString error;
    QCOMPARE(ZRCloudSettings::fromParser(parser, &settings, &error), accepted);
    // A refusal says why, and never repeats a token it was given.
    QCOMPARE(error.isEmpty(), accepted);
    QVERIFY(!error.contains(Token));
    if (!accepted)
        return;
    QTEST(settings.api, "api");
    QTEST(settings.code, "code");
    QTEST(settings.timeoutMs, "timeout");
    if (!settings.api.isEmpty()) {
        QTEST(settings.effectiveWs(), "effectiveWs");
        // Accepted options need not be complete settings. With an API address, a device code is
        // what problem() still asks for; without one it always has something to report here, even
        // in the row that gives a code alone, because the rest can be entered in the window.
        QCOMPARE(settings.problem().isEmpty(), !settings.code.isEmpty());
    } else {
        QVERIFY(!settings.problem().isEmpty());
    }
}

// Content decides whether a file is written at all, so the "empty file" row holds a single
// newline: a truly empty array would mean no file. Permissions travel as an int and are cast back
// in the test.
void tst_HostCloud::tokenSources_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file, the environment
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("token");

    const int owner = int(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray line = Token.toUtf8() + "\n";
    QTest::newRow("environment") << QByteArray() << 0 << Token << true << Token;
    QTest::newRow("neither: no token") << QByteArray() << 0 << "" << true << "";
    QTest::newRow("owner-only file") << line << owner << "" << true << Token;
    // The two sources hold different tokens, so the result shows which one was read.
    QTest::newRow("file wins over the environment") << line << owner << "other-token" << true << Token;
    QTest::newRow("group may read") << line << int(owner | QFile::ReadGroup) << "" << false << "";
    QTest::newRow("others may read") << line << int(owner | QFile::ReadOther) << "" << false << "";
    QTest::newRow("empty file") << QByteArray("\n") << owner << "" << false << "";
    QTest::newRow("two lines") << QByteArray(line + "second\n") << owner << "" << false << "";
}

void tst_HostCloud::tokenSources()
{
    QFETCH(QByteArray, content);
    QFETCH(int, permissions);
    QFETCH(QString, environment);
    QFETCH(bool, accepted);

    // Only set when the row asks for it; init() has removed the variable, so an empty column means
    // that it does not exist.
    if (!environment.isEmpty())
        qputenv("ZR_CLOUD_TOKEN", environment.toUtf8());
    QString path;
    if (!content.isEmpty()) {
        path = writeFile(QStringLiteral("token"), content, QFile::Permissions(permissions));
        QVERIFY(!path.isEmpty());
    }
    // Starts with a wrong value to show that readToken() writes its result in every case: refused
    // rows and the row without a source expect an empty token, not the old one.
    QString token = QStringLiteral("stale");
    QString error;
    QCOMPARE(ZRCloudSettings::readToken(path, &token, &error), accepted);
    QTEST(token, "token");
    QCOMPARE(error.isEmpty(), accepted);
    QVERIFY(!error.contains(Token));
    if (!accepted)
        QVERIFY(error.contains(path));
}

void tst_HostCloud::registersOnceTheCutterInfoIsIn_data()
{
    QTest::addColumn<int>("knownId");    // 0: the cloud does not know the cutter yet
    QTest::addColumn<bool>("tokenFile"); // token from a file instead of ZR_CLOUD_TOKEN

    QTest::newRow("new device, token from the environment") << 0 << false;
    QTest::newRow("known device 7, token from a file") << 7 << true;
}

// Settings given before connecting (as from the command line): the host reads
// the cutter's information after the link is up and registers with it.
void tst_HostCloud::registersOnceTheCutterInfoIsIn()
{
    QFETCH(int, knownId);
    QFETCH(bool, tokenFile);

    // knownId is both the switch and the id: 7 makes the cloud know the code beforehand, while 0
    // leaves it to the cloud to assign an id, which is read back further down.
    if (knownId)
        m_cloud->addDevice(Code, knownId);
    QString path;
    if (tokenFile)
        path = writeFile(QStringLiteral("token"), Token.toUtf8() + "\n", QFile::ReadOwner | QFile::WriteOwner);
    else
        qputenv("ZR_CLOUD_TOKEN", Token.toUtf8());
    CloudPanel *panel = m_window->cloudPanel();
    panel->setSettings(cloudSettings(path));
    // Settings alone must not create a client; that waits for the connection.
    QVERIFY(!panel->client());

    // Created before connecting, so that the frames sent right after the link comes up are
    // recorded too.
    QSignalSpy frames(m_cutter.get(), &CutterSimulator::frameReceived);
    connectCutter();
    QTRY_VERIFY2(panel->registrationText().contains("cloud id"), qPrintable(panel->registrationText()));
    const int id = knownId ? knownId : m_cloud->deviceId(Code);
    QVERIFY(id > 0);
    QVERIFY2(panel->registrationText().contains(QStringLiteral("cloud id %1").arg(id)),
             qPrintable(panel->registrationText()));

    // The information was asked for before any cloud request went out.
    ZRDeviceInterface *driver = m_window->driver();
    // The expected request comes from the driver's own property, so the test does not repeat the
    // bytes. A frame counts only if it equals them as a whole.
    const QByteArray infoRead = driver->property_ptr("DEVICE_INFO")->get_cmd_bytes();
    bool asked = false;
    for (const QList<QVariant> &frame : std::as_const(frames))
        asked = asked || frame.at(0).toByteArray() == infoRead;
    QVERIFY(asked);

    // The client: the window's cloud link's, with the panel's settings.
    NuvelaCloud *client = panel->client();
    QVERIFY(client);
    QCOMPARE(client, m_window->cloudLink()->client());
    // A second client anywhere below the window would mean that panel and cloud link each made
    // their own.
    QCOMPARE(m_window->findChildren<NuvelaCloud *>().size(), 1);
    QCOMPARE(client->apiBase(), m_cloud->apiBase());
    QCOMPARE(client->ws(), m_cloud->wsBase());
    QCOMPARE(client->timeout(), 5000);

    // Lookup and model requests with the device code, then creation or
    // update carrying the cutter's own values; every request with the token.
    const auto models = m_cloud->requests("PATCH", "device_model");
    QCOMPARE(models.size(), 1);
    QCOMPARE(models.first().json().value("code").toInt(), ModelNumber);
    const auto lookups = m_cloud->requests("GET", "device");
    QCOMPARE(lookups.size(), 1);
    QCOMPARE(lookups.first().json().value("code").toString(), Code);
    // A known device is updated with PUT device, an unknown one created with POST device_model.
    // For the row with id 7 this expects one PUT device, and the next line no POST device_model.
    // The wait is needed because the panel's text may change before the request is counted.
    QTRY_COMPARE(m_cloud->count(knownId ? "PUT" : "POST", knownId ? "device" : "device_model"), 1);
    QCOMPARE(m_cloud->count(knownId ? "POST" : "PUT", knownId ? "device_model" : "device"), 0);
    const QJsonObject document =
        (knownId ? m_cloud->requests("PUT", "device") : m_cloud->requests("POST", "device_model")).first().json();
    QCOMPARE(document.value("code").toString(), Code);
    // These are the values init() put into the simulator's register, so they can only have come
    // from the cutter.
    QCOMPARE(document.value("device_id").toString(), QString("SN-HOST-42"));
    QCOMPARE(document.value("pcb").toString(), QString("PCB-HOST-7"));
    QCOMPARE(document.value("version").toString(), QString("FW-HOST-9"));
    QCOMPARE(document.value("online").toBool(), true);
    for (const CloudSimulator::Request &request : m_cloud->requests())
        QVERIFY2(request.bearer && request.authorized, request.method + ' ' + request.path.toUtf8());

    // The channel opened under the code; the log and the panel say so, and
    // the cutter's link text is left alone.
    QTRY_VERIFY(m_cloud->channels().contains(Code));
    QTRY_VERIFY2(m_window->messageLog()->toPlainText().contains("WEB SOCKET CONNECTED."),
                 qPrintable(m_window->messageLog()->toPlainText()));
    QCOMPARE(panel->channelText(), CloudPanel::tr("Channel: connected."));
    QCOMPARE(m_window->connectionBar()->statusText(),
             ConnectionBar::tr("Connected to %1.").arg(QStringLiteral("127.0.0.1:%1").arg(m_cutter->tcpPort())));
    QVERIFY(m_window->messageLog()->toPlainText().contains(QStringLiteral("cloud id %1").arg(id)));

    // A closed channel shows too.
    m_cloud->closeChannel(Code);
    // The cloud ends the connection here, not the host, so the panel has to learn of it from the
    // socket and the test has to wait for the text.
    QTRY_COMPARE(panel->channelText(), CloudPanel::tr("Channel: closed."));
    QVERIFY(m_window->messageLog()->toPlainText().contains("WEB SOCKET DISCONNECTED."));
    verifyTokenHidden();
}

void tst_HostCloud::registerButtonNeedsLinkAndGoodSettings()
{
    CloudPanel *panel = m_window->cloudPanel();
    qputenv("ZR_CLOUD_TOKEN", Token.toUtf8());

    // Without a link the button explains itself and nothing is sent.
    panel->setSettings(cloudSettings());
    QTest::mouseClick(panel->registerButton(), Qt::LeftButton);
    QCOMPARE(panel->registrationText(), CloudPanel::tr("Connect to the cutter first."));
    QVERIFY(!panel->client());

    // No cloud settings: connecting leaves the cloud alone.
    panel->setSettings(ZRCloudSettings());
    QSignalSpy frames(m_cutter.get(), &CutterSimulator::frameReceived);
    connectCutter();
    // Frames arrive in order: once a later one is in, an information read
    // sent on connecting would have shown.
    QTest::mouseClick(m_window->jogPad()->setOriginButton(), Qt::LeftButton);
    QTRY_COMPARE(int(m_cutter->cmdRegister(87)), 1);
    const QByteArray infoRead = m_window->driver()->property_ptr("DEVICE_INFO")->get_cmd_bytes();
    for (const QList<QVariant> &frame : std::as_const(frames))
        QVERIFY(frame.at(0).toByteArray() != infoRead);
    QVERIFY(!panel->client());
    QVERIFY(m_cloud->requests().isEmpty());
    QVERIFY(m_window->driver()->property_ptr("DEVICE_CLOUD")->value().toJsonObject().isEmpty());

    // The operator types the settings, with a wrong API address first.
    auto *api = panel->findChild<QLineEdit *>("cloudApi");
    auto *ws = panel->findChild<QLineEdit *>("cloudWs");
    auto *code = panel->findChild<QLineEdit *>("cloudCode");
    QVERIFY(api && ws && code);
    QTest::keyClicks(api, "ftp://127.0.0.1/");
    QTest::keyClicks(code, Code);
    QTest::mouseClick(panel->registerButton(), Qt::LeftButton);
    // The message has to quote the address, so that the operator sees which entry was refused.
    QVERIFY2(panel->registrationText().contains("ftp://127.0.0.1/"), qPrintable(panel->registrationText()));
    QVERIFY(!panel->client());

    // A token file open to others is refused before anything is sent.
    api->clear();
    QTest::keyClicks(api, m_cloud->apiBase().toString());
    QTest::keyClicks(ws, m_cloud->wsBase());
    // ZR_CLOUD_TOKEN still holds the good token, so this also shows that a refused file ends the
    // attempt and does not fall back to the environment.
    const QString open = writeFile(QStringLiteral("open-token"), Token.toUtf8(),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    panel->findChild<QLineEdit *>("cloudTokenFile")->setText(open);
    QTest::mouseClick(panel->registerButton(), Qt::LeftButton);
    QVERIFY2(panel->registrationText().contains(open), qPrintable(panel->registrationText()));
    QVERIFY(!panel->client());
    QVERIFY(m_cloud->requests().isEmpty());

    // Corrected: Register while connected registers at once.
    panel->findChild<QLineEdit *>("cloudTokenFile")->clear();
    QTest::mouseClick(panel->registerButton(), Qt::LeftButton);
    QTRY_VERIFY2(panel->registrationText().contains("cloud id"), qPrintable(panel->registrationText()));
    // Exactly one lookup: the refused attempts before it have left no request behind.
    QCOMPARE(m_cloud->count("GET", "device"), 1);
    QTRY_VERIFY(m_window->messageLog()->toPlainText().contains("WEB SOCKET CONNECTED."));
    NuvelaCloud *client = panel->client();
    QVERIFY(client);

    // Pressed again: a new registration through the same client, now an update.
    QTest::mouseClick(panel->registerButton(), Qt::LeftButton);
    // The first press made the device known to the cloud, so the lookup now finds it and an update
    // follows. The lookup itself is repeated, which brings its count to 2.
    QTRY_COMPARE(m_cloud->count("PUT", "device"), 1);
    QCOMPARE(m_cloud->count("GET", "device"), 2);
    QCOMPARE(panel->client(), client);
    QCOMPARE(m_window->findChildren<NuvelaCloud *>().size(), 1);
    QTRY_VERIFY(panel->registrationText().contains("cloud id"));
    verifyTokenHidden();
}

void tst_HostCloud::jobSendsReportsAndWorkRecord()
{
    qputenv("ZR_CLOUD_TOKEN", Token.toUtf8());
    CloudPanel *panel = m_window->cloudPanel();
    panel->setSettings(cloudSettings());
    connectCutter();
    QTRY_VERIFY(panel->registrationText().contains("cloud id"));
    QTRY_COMPARE(panel->channelText(), CloudPanel::tr("Channel: connected."));
    // Read once the registration is complete; the work record has to carry this same id at the
    // end.
    const int id = m_cloud->deviceId(Code);

    // A square of 4000 plotter units (0.025 mm): 100 mm a side.
    const QString job = writeFile(QStringLiteral("square.plt"), "IN;SP2;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;",
                                  QFile::ReadOwner | QFile::WriteOwner);
    JobPanel *jobs = m_window->jobPanel();
    jobs->setMode(JobPanel::PlainJob);
    jobs->setCopies(2);
    jobs->setJobFile(job);
    QTest::mouseClick(jobs->startButton(), Qt::LeftButton);
    // A whole job takes longer than the default waiting time of the QTRY macros allows for, even
    // with the simulator sped up.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->job()->state(), ZRJob::Finished, 15000);
    QCOMPARE(jobs->progressBar()->value(), 100);

    // Job reports over the channel, the last one at the end of the job.
    QTRY_VERIFY(!m_cloud->reports(Code).isEmpty());
    // A snapshot for checking the form of the reports; more may still arrive, so the wait for 100
    // percent below fetches the list anew each time it looks.
    const QStringList reports = m_cloud->reports(Code);
    for (const QString &text : reports) {
        const QJsonObject report = parseObject(text);
        QCOMPARE(report.value("sender").toString(), QString("Device"));
        QVERIFY(report.value("message").toObject().value("Runtime").isObject());
    }
    QTRY_COMPARE(parseObject(m_cloud->reports(Code).last())
                     .value("message").toObject().value("Runtime").toObject().value("Percent").toInt(),
                 100);

    // A new text from the cloud asks for a report of its own.
    const qsizetype before = m_cloud->reports(Code).size();
    QVERIFY(m_cloud->sendToDevice(Code, QStringLiteral("{\"ask\":1}")));
    QTRY_COMPARE(m_cloud->reports(Code).size(), before + 1);

    // The end of the job files the work record under the cloud id, with the
    // job file's figures, once.
    QTRY_COMPARE(m_cloud->count("POST", "device_work_records"), 1);
    QTRY_COMPARE(m_window->cloudLink()->workRecord(), ZRCloudLink::WorkRecordDone);
    const QJsonObject record = m_cloud->requests("POST", "device_work_records").first().json();
    QCOMPARE(record.value("device").toInt(), id);
    QCOMPARE(record.value("task_copies").toInt(), 2);
    QCOMPARE(record.value("finish_copies").toInt(), 2);
    QCOMPARE(record.value("page_size").toString(), QString("100x100"));
    // The length of one copy: 400, although two copies were cut, which would make 800.
    QCOMPARE(record.value("path_length").toInt(), 400);
    QCOMPARE(record.value("task_model").toInt(), 0);
    verifyTokenHidden();
}

void tst_HostCloud::panelTextsInJapanese()
{
    QTranslator translator;
    QVERIFY(loadHostTranslation(translator, QLocale(QStringLiteral("ja_JP"))));
    QCoreApplication::installTranslator(&translator);
    // A panel of its own on the window's links, built while the translator is installed; the
    // window's own panel was made before that.
    CloudPanel panel(m_window->link(), m_window->cloudLink());
    const QString registerText = panel.registerButton()->text();
    const QString notRegistered = panel.registrationText();
    // The comma operator runs registerDevice() first and then reads the text it left. No cutter is
    // connected in this case, so the refusal is there at once.
    const QString refused = (panel.registerDevice(), panel.registrationText());
    // The texts are collected first and compared only after the translator is gone, so a failed
    // comparison does not return with it still installed.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(registerText, QString::fromUtf8("登録"));
    QCOMPARE(notRegistered, QString::fromUtf8("未登録。"));
    QCOMPARE(refused, QString::fromUtf8("先にカッターに接続してください。"));
}

// Runs last: what the host, the driver and the client logged in all the
// cases above, the client's traffic lines included, holds no token.
void tst_HostCloud::tokenNeverReachesTheDebugLog()
{
    QMutexLocker lock(&logMutex);
    // Client request lines and channel texts must be in the log before the missing token means
    // anything. They come from the cases above, so this one needs them in the same run.
    QVERIFY(anyContains(capturedLog, QStringLiteral("NuvelaCloud::customRequest")));
    QVERIFY(anyContains(capturedLog, QStringLiteral("slot_websocket_text_received")));
    QVERIFY(!anyContains(capturedLog, Token));
}

// Creates the QApplication the widgets need and runs the class. The moc output is included below
// because the class is declared in a source file, not in a header.
QTEST_MAIN(tst_HostCloud)
#include "tst_host_cloud.moc"
