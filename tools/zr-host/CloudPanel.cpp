#include "CloudPanel.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

#include "NuvelaCloud.h"
#include "ZRDeviceProperty.h"

namespace {

// How often the cutter's information is looked for, and for how long.
constexpr int InfoPollMs = 20;
constexpr int InfoWaitMs = 5000;

bool isChannelText(const QString &text)
{
    return text.startsWith(QLatin1String("WEB SOCKET"));
}

} // namespace

CloudPanel::CloudPanel(ZRDeviceInterface *driver, QObject *clientOwner, QWidget *parent)
    : QWidget(parent)
    , m_driver(driver)
    , m_clientOwner(clientOwner)
    , m_api(new QLineEdit)
    , m_ws(new QLineEdit)
    , m_code(new QLineEdit)
    , m_tokenFile(new QLineEdit)
    , m_browse(new QPushButton(tr("Choose...")))
    , m_register(new QPushButton(tr("Register")))
    , m_tokenSource(new QLabel)
    , m_registration(new QLabel)
    , m_channel(new QLabel(tr("Channel: not open.")))
    , m_infoPoll(new QTimer(this))
    , m_infoDeadline(new QTimer(this))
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

    m_infoPoll->setInterval(InfoPollMs);
    m_infoDeadline->setSingleShot(true);
    m_infoDeadline->setInterval(InfoWaitMs);
    connect(m_infoPoll, &QTimer::timeout, this, &CloudPanel::checkDeviceInfo);
    connect(m_infoDeadline, &QTimer::timeout, this, [this] {
        endInfoWait();
        m_registration->setText(tr("The cutter did not send its information; press Register to register anyway."));
    });
    connect(m_register, &QPushButton::clicked, this, &CloudPanel::registerDevice);
    connect(m_browse, &QPushButton::clicked, this, &CloudPanel::chooseTokenFile);
    connect(m_tokenFile, &QLineEdit::textChanged, this, &CloudPanel::refreshTokenSource);
    connect(m_driver, &ZRDeviceInterface::message, this, &CloudPanel::onMessage);
    if (ZRDeviceProperty *cloud = m_driver->property_ptr("DEVICE_CLOUD"))
        connect(cloud, &ZRDeviceProperty::valueChanged, this, &CloudPanel::refreshRegistration);
    refreshRegistration();
    refreshTokenSource();
}

void CloudPanel::setSettings(const CloudSettings &settings)
{
    m_api->setText(settings.api);
    m_ws->setText(settings.ws);
    m_code->setText(settings.code);
    m_tokenFile->setText(settings.tokenFile);
    m_timeoutMs = settings.timeoutMs;
}

CloudSettings CloudPanel::settings() const
{
    CloudSettings settings;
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

void CloudPanel::chooseTokenFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Choose the token file"));
    if (!path.isEmpty())
        m_tokenFile->setText(path);
}

bool CloudPanel::linkUp() const
{
    ZRDeviceProperty *status = m_driver->property_ptr("STATUS");
    return status && status->value().toInt() != ZRDeviceInterface::DisConnected;
}

bool CloudPanel::registerDevice()
{
    endInfoWait();
    if (!linkUp()) {
        m_registration->setText(tr("Connect to the cutter first."));
        return false;
    }
    const CloudSettings wanted = settings();
    const QString problem = wanted.problem();
    if (!problem.isEmpty()) {
        m_registration->setText(problem);
        return false;
    }
    QString token;
    QString error;
    if (!readCloudToken(wanted.tokenFile, &token, &error)) {
        m_registration->setText(error);
        return false;
    }
    if (!m_client)
        m_client = new NuvelaCloud(m_clientOwner);
    m_client->setApiBase(QUrl(wanted.api));
    m_client->setWsBase(wanted.effectiveWs());
    m_client->setToken(token);
    token.clear();
    m_client->setTimeout(wanted.timeoutMs);
    emit logLine(tr("Registering as %1 at %2.").arg(wanted.code, m_client->apiBase().toDisplayString()));
    m_driver->setNuvelaCloud(m_client, wanted.code);
    // A new document may equal one held before and then comes without a signal.
    refreshRegistration();
    return true;
}

void CloudPanel::onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text)
{
    if (kind != ZRDeviceInterface::DevStatus)
        return;
    if (isChannelText(text)) {
        if (text == QLatin1String("WEB SOCKET CONNECTED."))
            m_channel->setText(tr("Channel: connected."));
        else if (text == QLatin1String("WEB SOCKET DISCONNECTED."))
            m_channel->setText(tr("Channel: closed."));
        else
            m_channel->setText(tr("Channel: error."));
        return;
    }
    if (text.endsWith(QLatin1String(" CONNECTED.")) && !text.contains(QLatin1String("DISCONNECTED"))) {
        if (!settings().isEmpty())
            readDeviceInfo();
        return;
    }
    // Any other link message means the link went down or is in trouble; an
    // information read still waiting has lost its answer.
    if (!linkUp())
        endInfoWait();
}

void CloudPanel::readDeviceInfo()
{
    endInfoWait();
    ZRDeviceProperty *info = m_driver->property_ptr("DEVICE_INFO");
    if (!info || info->get_cmd_bytes().isEmpty()) {
        registerDevice();
        return;
    }
    const QStringList fields = info->value().toStringList();
    for (const QString &field : fields) {
        ZRDeviceProperty *record = info->property_ptr(field.toLatin1().constData());
        if (!record || record->value().metaType().id() != QMetaType::QString)
            continue;
        m_watches.append({record, record->value()});
        record->setValue(QString());
    }
    m_registration->setText(tr("Reading the cutter's information..."));
    m_driver->sendCMD(info->get_cmd_bytes());
    if (m_watches.isEmpty()) {
        // Nothing to watch the answer by: register with what there is.
        registerDevice();
        return;
    }
    m_infoPoll->start();
    m_infoDeadline->start();
}

void CloudPanel::checkDeviceInfo()
{
    for (const Watch &watch : std::as_const(m_watches)) {
        if (!watch.record->value().toString().isEmpty()) {
            endInfoWait();
            registerDevice();
            return;
        }
    }
}

// Stops a read still waiting; when no answer came, the fields get back what
// they held before.
void CloudPanel::endInfoWait()
{
    m_infoPoll->stop();
    m_infoDeadline->stop();
    const QList<Watch> watches = std::exchange(m_watches, {});
    bool answered = false;
    for (const Watch &watch : watches)
        answered = answered || !watch.record->value().toString().isEmpty();
    if (!answered)
        for (const Watch &watch : watches)
            watch.record->setValue(watch.before);
}

void CloudPanel::refreshRegistration()
{
    ZRDeviceProperty *record = m_driver->property_ptr("DEVICE_CLOUD");
    const QJsonObject document = record ? record->value().toJsonObject() : QJsonObject();
    if (document.isEmpty()) {
        m_registration->setText(tr("Not registered."));
        return;
    }
    const QString code = document.value(QStringLiteral("code")).toString();
    if (!document.contains(QStringLiteral("id"))) {
        m_registration->setText(tr("Registering as %1...").arg(code));
        return;
    }
    const QString id = QString::number(document.value(QStringLiteral("id")).toInteger());
    m_registration->setText(tr("Registered as %1: cloud id %2.").arg(code, id));
    if (id != m_shownId) {
        m_shownId = id;
        emit logLine(m_registration->text());
    }
}

void CloudPanel::refreshTokenSource()
{
    if (!m_tokenFile->text().trimmed().isEmpty())
        m_tokenSource->setText(tr("Token from the file."));
    else if (!qEnvironmentVariableIsEmpty("ZR_CLOUD_TOKEN"))
        m_tokenSource->setText(tr("Token from ZR_CLOUD_TOKEN."));
    else
        m_tokenSource->setText(tr("No token."));
}
