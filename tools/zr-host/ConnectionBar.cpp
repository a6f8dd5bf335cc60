#include "ConnectionBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

#include "ZRDeviceProperty.h"

ConnectionBar::ConnectionBar(ZRDeviceInterface *driver, QWidget *parent)
    : QWidget(parent)
    , m_driver(driver)
    , m_channel(new QComboBox)
    , m_fields(new QStackedWidget)
    , m_address(new QLineEdit(QStringLiteral("127.0.0.1")))
    , m_port(new QSpinBox)
    , m_usbPath(new QLineEdit)
    , m_connect(new QPushButton(tr("Connect")))
    , m_light(new QLabel)
    , m_state(new QLabel)
    , m_text(new QLabel)
{
    m_channel->addItem(tr("TCP"));
    m_channel->addItem(tr("USB"));
    m_channel->setObjectName(QStringLiteral("channel"));
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setPlaceholderText(tr("Host name or address"));
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setRange(1, 65535);
    if (ZRDeviceProperty *port = m_driver->property_ptr("TCP_PORT"))
        m_port->setValue(port->value().toInt());
    m_usbPath->setObjectName(QStringLiteral("usbPath"));
    m_usbPath->setPlaceholderText(tr("Device path, e.g. /dev/ttyUSB0"));
    m_connect->setObjectName(QStringLiteral("connect"));
    m_light->setFixedSize(16, 16);
    m_light->setObjectName(QStringLiteral("light"));
    m_text->setObjectName(QStringLiteral("statusText"));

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
    usbLayout->addWidget(m_usbPath, 1);
    m_fields->addWidget(tcp);
    m_fields->addWidget(usb);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_channel);
    layout->addWidget(m_fields, 1);
    layout->addWidget(m_connect);
    layout->addSpacing(12);
    layout->addWidget(m_light);
    layout->addWidget(m_state);
    layout->addWidget(m_text, 1);

    connect(m_channel, &QComboBox::currentIndexChanged, m_fields, &QStackedWidget::setCurrentIndex);
    connect(m_connect, &QPushButton::clicked, this, &ConnectionBar::connectDevice);
    connect(m_driver, &ZRDeviceInterface::message, this, &ConnectionBar::onMessage);
    // The record signals most changes; a return to the previous state is
    // silent, which the link message that always follows covers.
    if (ZRDeviceProperty *status = m_driver->property_ptr("STATUS"))
        connect(status, &ZRDeviceProperty::valueChanged, this, &ConnectionBar::refreshStatus);
    refreshStatus();
}

void ConnectionBar::setChannel(Channel channel)
{
    m_channel->setCurrentIndex(channel);
}

void ConnectionBar::setTcpAddress(const QString &address, int port)
{
    setChannel(Tcp);
    m_address->setText(address);
    m_port->setValue(port);
}

void ConnectionBar::setUsbPath(const QString &path)
{
    setChannel(Usb);
    m_usbPath->setText(path);
}

QString ConnectionBar::statusText() const
{
    return m_text->text();
}

ZRDeviceInterface::ZRDeviceStatus ConnectionBar::status() const
{
    ZRDeviceProperty *status = m_driver->property_ptr("STATUS");
    return status ? ZRDeviceInterface::ZRDeviceStatus(status->value().toInt())
                  : ZRDeviceInterface::DisConnected;
}

void ConnectionBar::connectDevice()
{
    if (m_channel->currentIndex() == Tcp) {
        // The driver prefers USB for good once a USB path was named.
        if (m_driver->property_ptr("USB")) {
            m_text->setText(tr("This driver keeps using USB once a USB path was set."));
            return;
        }
        if (ZRDeviceProperty *port = m_driver->property_ptr("TCP_PORT"))
            port->setValue(m_port->value());
        m_driver->setIPAddress(m_address->text().trimmed());
    } else {
        m_driver->setUSBPath(m_usbPath->text().trimmed());
    }
    if (m_driver->connectDevice())
        m_text->setText(tr("Connecting..."));
    else
        m_text->setText(tr("A connection cannot be started in this state."));
    refreshStatus();
}

void ConnectionBar::onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text)
{
    if (kind != ZRDeviceInterface::DevStatus)
        return;
    // The cloud channel's state says nothing about the cutter's link; the
    // cloud panel shows it.
    if (text.startsWith(QLatin1String("WEB SOCKET")))
        return;
    m_text->setText(text);
    refreshStatus();
}

void ConnectionBar::refreshStatus()
{
    QString colour;
    QString name;
    switch (status()) {
    case ZRDeviceInterface::DisConnected:
        colour = QStringLiteral("#9e9e9e");
        name = tr("Disconnected");
        break;
    case ZRDeviceInterface::Idle:
        colour = QStringLiteral("#43a047");
        name = tr("Idle");
        break;
    case ZRDeviceInterface::Working:
        colour = QStringLiteral("#1e88e5");
        name = tr("Working");
        break;
    case ZRDeviceInterface::Pause:
        colour = QStringLiteral("#fdd835");
        name = tr("Paused");
        break;
    case ZRDeviceInterface::Warning:
        colour = QStringLiteral("#fb8c00");
        name = tr("Warning");
        break;
    case ZRDeviceInterface::Error:
        colour = QStringLiteral("#e53935");
        name = tr("Error");
        break;
    }
    m_light->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(colour));
    m_state->setText(name);
    // A new attempt is refused by the driver unless the link is down.
    m_connect->setEnabled(status() == ZRDeviceInterface::DisConnected);
}
