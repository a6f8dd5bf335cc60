/*
 * Lets the operator choose TCP or USB, starts and ends the link, and shows its state by a coloured
 * light and a text. connectDevice() reads the fields of the chosen channel, saves them for the
 * next start and hands them to the link. From then on the link's state rules: each stateChanged
 * runs refreshState(), which sets light, text and enabled controls afresh. The combo's index ties
 * things together, as the same number selects the channel, the page of fields and the remembered
 * choice.
 */
#include "ConnectionBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

#include "DeviceCandidates.h"

// Widgets are built first, then filled from the remembered connection, and only then connected to
// their signals, so filling them triggers none of the handlers below.
ConnectionBar::ConnectionBar(ZRLink *link, QWidget *parent)
    : QWidget(parent)
    , m_link(link)
    , m_candidates(new DeviceCandidates(nullptr, this))
    , m_channel(new QComboBox)
    , m_fields(new QStackedWidget)
    , m_address(new QLineEdit)
    , m_port(new QSpinBox)
    , m_device(new QComboBox)
    , m_connect(new QPushButton(tr("Connect")))
    , m_disconnect(new QPushButton(tr("Disconnect")))
    , m_light(new QLabel)
    , m_state(new QLabel)
{
    m_channel->addItem(tr("TCP"));
    m_channel->addItem(tr("USB"));
    m_channel->setObjectName(QStringLiteral("channel"));
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setPlaceholderText(tr("Host name or address"));
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setRange(1, 65535);
    m_device->setObjectName(QStringLiteral("usbPath"));
    m_device->setEditable(true);
    // Without this, pressing Enter in the field would add the typed text to the list, which is
    // meant to hold only nodes that were found.
    m_device->setInsertPolicy(QComboBox::NoInsert);
    m_device->setMinimumContentsLength(16);
    m_device->lineEdit()->setPlaceholderText(tr("Device node, e.g. /dev/ttyACM0"));
    m_connect->setObjectName(QStringLiteral("connect"));
    m_disconnect->setObjectName(QStringLiteral("disconnect"));
    m_light->setFixedSize(16, 16);
    m_light->setObjectName(QStringLiteral("light"));
    m_state->setObjectName(QStringLiteral("statusText"));
    m_state->setWordWrap(true);

    auto *tcp = new QWidget;
    auto *tcpLayout = new QHBoxLayout(tcp);
    tcpLayout->setContentsMargins(0, 0, 0, 0);
    tcpLayout->addWidget(new QLabel(tr("Address")));
    tcpLayout->addWidget(m_address, 1);
    tcpLayout->addWidget(new QLabel(tr("Port")));
    tcpLayout->addWidget(m_port);
    auto *usb = new QWidget;
    auto *usbLayout = new QHBoxLayout(usb);
    usbLayout->setContentsMargins(0, 0, 0, 0);
    usbLayout->addWidget(new QLabel(tr("Device")));
    usbLayout->addWidget(m_device, 1);
    // The pages must be added in the order of the channel entries above, since the combo's index
    // picks the page: 0 for TCP, 1 for USB.
    m_fields->addWidget(tcp);
    m_fields->addWidget(usb);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_channel);
    layout->addWidget(m_fields, 2);
    layout->addWidget(m_connect);
    layout->addWidget(m_disconnect);
    layout->addSpacing(12);
    layout->addWidget(m_light);
    layout->addWidget(m_state, 2);

    const ConnectionMemory memory = ConnectionMemory::load();
    m_address->setText(memory.tcpHost);
    m_port->setValue(memory.tcpPort);
    refreshDevices();
    m_device->setCurrentText(memory.usbDevice);
    m_channel->setCurrentIndex(memory.channel);
    // The combo is not yet connected to the pages, so the page has to be set by hand.
    m_fields->setCurrentIndex(memory.channel);

    connect(m_channel, &QComboBox::currentIndexChanged, m_fields, &QStackedWidget::setCurrentIndex);
    connect(m_connect, &QPushButton::clicked, this, &ConnectionBar::connectDevice);
    connect(m_disconnect, &QPushButton::clicked, this, &ConnectionBar::disconnectDevice);
    connect(m_candidates, &DeviceCandidates::changed, this, &ConnectionBar::refreshDevices);
    connect(m_link, &ZRLink::stateChanged, this, &ConnectionBar::refreshState);
    refreshState();
}

void ConnectionBar::setChannel(Channel channel)
{
    m_channel->setCurrentIndex(channel);
}

ConnectionBar::Channel ConnectionBar::channel() const
{
    // The entries hold no data of their own; the cast works only while the enumerators follow the
    // order in which the entries were added.
    return Channel(m_channel->currentIndex());
}

// Only fills in the fields and does not connect. The spin box clamps the port to its range, so 0
// becomes 1 and 70000 becomes 65535.
void ConnectionBar::setTcpAddress(const QString &address, int port)
{
    setChannel(Tcp);
    m_address->setText(address);
    m_port->setValue(port);
}

void ConnectionBar::setUsbPath(const QString &path)
{
    setChannel(Usb);
    m_device->setCurrentText(path);
}

QString ConnectionBar::statusText() const
{
    return m_state->text();
}

void ConnectionBar::connectDevice()
{
    const ZRLink::State now = m_link->state();
    // The button is disabled in these states, but a direct call can still arrive; it must not
    // change m_target under a link in use.
    if (now == ZRLink::Connecting || now == ZRLink::Connected)
        return;
    if (channel() == Tcp) {
        const QString host = m_address->text().trimmed();
        if (host.isEmpty()) {
            // This hint lasts until the next refreshState(), which writes the link's own text over
            // it.
            m_state->setText(tr("Enter the cutter's host name or address."));
            return;
        }
        // The target is kept apart from the fields, so that a later message about a lost or failed
        // link names what was tried, even if the fields have been edited since. It is set before
        // the call because a state change during connecting already shows it.
        m_target = host + QLatin1Char(':') + QString::number(m_port->value());
        // Saved before the outcome is known, so an address that fails is remembered as well and
        // can be corrected next time.
        remember();
        m_link->connectTcp(host, quint16(m_port->value()), m_timeoutMs);
    } else {
        const QString path = m_device->currentText().trimmed();
        if (path.isEmpty()) {
            m_state->setText(tr("Choose or enter the cutter's device node."));
            return;
        }
        m_target = path;
        remember();
        m_link->connectUsb(path, m_timeoutMs);
    }
    refreshState();
}

void ConnectionBar::disconnectDevice()
{
    m_link->disconnectLink();
    refreshState();
}

void ConnectionBar::remember() const
{
    // Loading first keeps the other channel's values: connecting by USB replaces the device node
    // and leaves the stored host and port alone.
    ConnectionMemory memory = ConnectionMemory::load();
    memory.channel = ConnectionMemory::Channel(channel());
    if (channel() == Tcp) {
        memory.tcpHost = m_address->text().trimmed();
        memory.tcpPort = quint16(m_port->value());
    } else {
        memory.usbDevice = m_device->currentText().trimmed();
    }
    memory.save();
}

void ConnectionBar::refreshDevices()
{
    // The operator's text stays, also when its node is not (or no longer) listed.
    const QString typed = m_device->currentText();
    // clear() also empties the edit field, and the first node added would put its own path there;
    // hence the text is saved before and restored after the loop.
    m_device->clear();
    for (const DeviceCandidates::Node &node : m_candidates->nodes()) {
        m_device->addItem(node.path);
        QString tip = node.description;
        if (!node.problem.isEmpty())
            tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + node.problem;
        // The tip belongs to the entry just added, which is the last one. It joins description and
        // problem on separate lines, or shows whichever is there.
        if (!tip.isEmpty())
            m_device->setItemData(m_device->count() - 1, tip, Qt::ToolTipRole);
    }
    m_device->setCurrentText(typed);
}

void ConnectionBar::refreshState()
{
    QString colour;
    QString text;
    const ZRLink::State state = m_link->state();
    switch (state) {
    case ZRLink::Disconnected:
        colour = QStringLiteral("#9e9e9e");
        text = tr("Not connected.");
        break;
    case ZRLink::Connecting:
        colour = QStringLiteral("#fdd835");
        text = tr("Connecting to %1...").arg(m_target);
        break;
    case ZRLink::Connected:
        colour = QStringLiteral("#43a047");
        text = tr("Connected to %1.").arg(m_target);
        break;
    case ZRLink::Lost:
        colour = QStringLiteral("#fb8c00");
        text = tr("Link to %1 lost: %2").arg(m_target, m_link->reasonText());
        break;
    case ZRLink::Failed:
        colour = QStringLiteral("#e53935");
        text = tr("Cannot connect to %1: %2").arg(m_target, m_link->reasonText());
        break;
    }
    // The radius is half of the label's fixed 16 pixels, which makes the square a disc.
    m_light->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(colour));
    m_state->setText(text);
    // Lost and Failed count as down, so the operator can change the fields and try again.
    // Connecting does not, which leaves Disconnect available to give up an attempt.
    const bool down = state != ZRLink::Connecting && state != ZRLink::Connected;
    m_connect->setEnabled(down);
    m_disconnect->setEnabled(!down);
    m_channel->setEnabled(down);
    m_fields->setEnabled(down);
}
