/*
 * Edits the cloud settings, starts registrations and shows how they go. A registration starts in
 * two ways: the link coming up first reads the cutter's information and registers when that read
 * succeeds, while the button registers directly. Both end in registerDevice(), which checks link,
 * settings and token in turn and shows the first obstacle. Progress comes back through the cloud
 * link's signals, and refreshRegistration() rebuilds the text from its current state. m_infoRead
 * holds the one read that may be waiting; whatever makes it pointless deletes it.
 */
#include "CloudPanel.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ZRCloudLink.h"
#include "ZRRecordIO.h"

namespace {
// A registration takes up to three requests (lookup, model, creation or
// update); the whole chain may take that many request time limits.
constexpr int ChainRequests = 3;
} // namespace

// The widgets are created without a parent; installing the layout on the panel makes them its
// children, which also settles who deletes them. The cloud link may be null, in which case its
// signals are not connected and registerDevice() goes no further than its check for it.
CloudPanel::CloudPanel(ZRLink *link, ZRCloudLink *cloud, QWidget *parent)
    : QWidget(parent)
    , m_link(link)
    , m_cloud(cloud)
    , m_api(new QLineEdit)
    , m_ws(new QLineEdit)
    , m_code(new QLineEdit)
    , m_tokenFile(new QLineEdit)
    , m_browse(new QPushButton(tr("Choose...")))
    , m_register(new QPushButton(tr("Register")))
    , m_tokenSource(new QLabel)
    , m_registration(new QLabel)
    , m_channel(new QLabel(tr("Channel: not open.")))
{
    m_api->setObjectName(QStringLiteral("cloudApi"));
    m_api->setPlaceholderText(tr("http://host:port/api/"));
    m_ws->setObjectName(QStringLiteral("cloudWs"));
    m_ws->setPlaceholderText(tr("From the API address"));
    m_code->setObjectName(QStringLiteral("cloudCode"));
    m_code->setPlaceholderText(tr("Device code"));
    m_tokenFile->setObjectName(QStringLiteral("cloudTokenFile"));
    m_tokenFile->setPlaceholderText(tr("None: ZR_CLOUD_TOKEN"));
    m_browse->setObjectName(QStringLiteral("cloudTokenBrowse"));
    m_register->setObjectName(QStringLiteral("cloudRegister"));
    m_tokenSource->setObjectName(QStringLiteral("cloudTokenSource"));
    m_registration->setObjectName(QStringLiteral("cloudRegistration"));
    m_registration->setWordWrap(true);
    m_channel->setObjectName(QStringLiteral("cloudChannel"));

    auto *tokenRow = new QHBoxLayout;
    tokenRow->addWidget(m_tokenFile, 1);
    tokenRow->addWidget(m_browse);

    auto *form = new QFormLayout;
    form->addRow(tr("API address"), m_api);
    form->addRow(tr("WebSocket address"), m_ws);
    form->addRow(tr("Device code"), m_code);
    form->addRow(tr("Token file"), tokenRow);

    auto *actions = new QHBoxLayout;
    actions->addWidget(m_register);
    actions->addWidget(m_tokenSource, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(actions);
    layout->addWidget(m_registration);
    layout->addWidget(m_channel);
    layout->addStretch(1);

    connect(m_register, &QPushButton::clicked, this, &CloudPanel::registerDevice);
    connect(m_browse, &QPushButton::clicked, this, &CloudPanel::chooseTokenFile);
    connect(m_tokenFile, &QLineEdit::textChanged, this, &CloudPanel::refreshTokenSource);
    connect(m_link, &ZRLink::stateChanged, this, &CloudPanel::onLinkState);
    if (m_cloud) {
        connect(m_cloud, &ZRCloudLink::stateChanged, this, &CloudPanel::refreshRegistration);
        connect(m_cloud, &ZRCloudLink::settled, this, &CloudPanel::refreshRegistration);
        connect(m_cloud, &ZRCloudLink::channelChanged, this, [this](bool open) {
            m_channel->setText(open ? tr("Channel: connected.") : tr("Channel: closed."));
        });
    }
    // Both labels start empty and are otherwise filled only on a change, so they are brought up to
    // date once here.
    refreshRegistration();
    refreshTokenSource();
}

CloudPanel::~CloudPanel()
{
    // A read may still be waiting for its answer and must not outlive the panel that asked for it.
    // Deleting a null pointer does nothing.
    delete m_infoRead;
}

// Setting the token file's text also updates the token source label through textChanged, provided
// the text differs. The time limit has no field of its own, so it is kept aside for settings() to
// hand back.
void CloudPanel::setSettings(const ZRCloudSettings &settings)
{
    m_api->setText(settings.api);
    m_ws->setText(settings.ws);
    m_code->setText(settings.code);
    m_tokenFile->setText(settings.tokenFile);
    m_timeoutMs = settings.timeoutMs;
}

ZRCloudSettings CloudPanel::settings() const
{
    ZRCloudSettings settings;
    settings.api = m_api->text().trimmed();
    settings.ws = m_ws->text().trimmed();
    settings.code = m_code->text().trimmed();
    settings.tokenFile = m_tokenFile->text().trimmed();
    settings.timeoutMs = m_timeoutMs;
    return settings;
}

QString CloudPanel::registrationText() const
{
    return m_registration->text();
}

QString CloudPanel::channelText() const
{
    return m_channel->text();
}

NuvelaCloud *CloudPanel::client() const
{
    return m_cloud ? m_cloud->client() : nullptr;
}

void CloudPanel::chooseTokenFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Choose the token file"));
    // A cancelled dialog returns an empty path, which must not wipe the file already chosen.
    if (!path.isEmpty())
        m_tokenFile->setText(path);
}

bool CloudPanel::registerDevice()
{
    // Pressing Register while the information is still being read replaces that read; left alive,
    // it would start a second registration on finishing. When the call comes from the read itself,
    // m_infoRead is already null.
    delete m_infoRead;
    if (!m_link->isUp()) {
        m_registration->setText(tr("Connect to the cutter first."));
        return false;
    }
    if (!m_cloud)
        return false;
    const ZRCloudSettings wanted = settings();
    const QString problem = wanted.problem();
    if (!problem.isEmpty()) {
        m_registration->setText(problem);
        return false;
    }
    QString token;
    QString error;
    if (!wanted.readToken(&token, &error)) {
        m_registration->setText(error);
        return false;
    }
    // Set before start(), so that a state change raised during that call already shows the right
    // code.
    m_registeredCode = wanted.code;
    emit logLine(tr("Registering as %1 at %2.").arg(wanted.code, wanted.api));
    // The limit covers the whole chain of requests: with 5000 ms for each, the chain gets 15000
    // ms.
    const bool started = m_cloud->start(wanted, token, ChainRequests * wanted.timeoutMs);
    token.clear();
    refreshRegistration();
    return started;
}

void CloudPanel::onLinkState(ZRLink::State state)
{
    if (state == ZRLink::Connected) {
        if (!settings().isEmpty())
            readDeviceInfo();
        return;
    }
    // A read still waiting has lost its answer with the link.
    delete m_infoRead;
}

void CloudPanel::readDeviceInfo()
{
    // At most one read is kept, so a link that comes up again replaces the earlier read.
    delete m_infoRead;
    m_registration->setText(tr("Reading the cutter's information..."));
    m_infoRead = ZRRecordIO::read(m_link, {QStringLiteral("DEVICE_INFO")}, m_timeoutMs);
    connect(m_infoRead, &ZRReadRequest::finished, this, [this] {
        ZRReadRequest *request = m_infoRead;
        // The member is cleared before registerDevice() runs, because that deletes m_infoRead and
        // would otherwise destroy the request in the middle of its own signal. For the same reason
        // the request is released with deleteLater(), which waits for the event loop.
        m_infoRead = nullptr;
        if (!request)
            return;
        request->deleteLater();
        if (request->ok())
            registerDevice();
        else
            m_registration->setText(
                tr("The cutter did not send its information; press Register to register anyway."));
    });
}

// Off and Failed have a text of their own; in the other states isRegistered() decides between
// under way and done.
void CloudPanel::refreshRegistration()
{
    if (!m_cloud)
        return;
    switch (m_cloud->state()) {
    case ZRCloudLink::Off:
        m_registration->setText(tr("Not registered."));
        return;
    case ZRCloudLink::Failed:
        m_registration->setText(tr("Registration failed: %1").arg(m_cloud->errorString()));
        return;
    default:
        break;
    }
    if (!m_cloud->isRegistered()) {
        m_registration->setText(tr("Registering as %1...").arg(m_registeredCode));
        return;
    }
    const int id = m_cloud->deviceId();
    m_registration->setText(tr("Registered as %1: cloud id %2.").arg(m_registeredCode, QString::number(id)));
    // This can run several times for one registration, as both stateChanged and settled lead here.
    // Comparing ids logs each result once: id 7 reported twice gives one line, and a later 9 gives
    // another.
    if (id != m_shownId) {
        m_shownId = id;
        emit logLine(m_registration->text());
    }
}

// Shows where the token would come from, the file taking precedence over the environment. It only
// looks at whether a name or variable is present; the file is not opened until a registration
// starts.
void CloudPanel::refreshTokenSource()
{
    if (!m_tokenFile->text().trimmed().isEmpty())
        m_tokenSource->setText(tr("Token from the file."));
    else if (!qEnvironmentVariableIsEmpty("ZR_CLOUD_TOKEN"))
        m_tokenSource->setText(tr("Token from ZR_CLOUD_TOKEN."));
    else
        m_tokenSource->setText(tr("No token."));
}
