// USB and TCP links: naming the channel, connecting, sending, receiving.
#include "ZRCommonInterface.h"
#include "ZRDeviceLog.h"

#include <QPointer>

#include <QDebug>
#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QTcpSocket>

#include "UsbChannel.h"
#include "ZRDeviceProperty.h"

// Marks a slot that runs inside a channel's signal for the time it runs.
// Handlers reached from it (messages, value changes, replies) may delete the
// driver; the scope then leaves the dead object alone.
class ChannelSignalScope
{
public:
    explicit ChannelSignalScope(ZRCommonInterface *driver)
        : m_driver(driver)
    {
        ++driver->m_channelSignalDepth;
    }
    ~ChannelSignalScope()
    {
        if (m_driver)
            --m_driver->m_channelSignalDepth;
    }
    bool alive() const { return !m_driver.isNull(); }

private:
    QPointer<ZRCommonInterface> m_driver;
    Q_DISABLE_COPY(ChannelSignalScope)
};

void ZRCommonInterface::setUSBPath(QString path)
{
    auto *record = new ZRDeviceProperty;
    record->init(path, tr("USB 地址"), QString(""), 0, 0, 0, UnCMD, {});
    store_record("USB", record);
}

void ZRCommonInterface::setIPAddress(QString address)
{
    auto *record = new ZRDeviceProperty;
    record->init(address, tr("IP 地址"), QString(""), 0, 0, 0, UnCMD, {});
    store_record("TCP", record);
}

bool ZRCommonInterface::connectDevice()
{
    ZRDeviceProperty *status = property_ptr("STATUS");
    if (!status || static_cast<ZRDeviceStatus>(status->value().toInt()) != DisConnected)
        return false;
    // Once a USB path is named, USB wins over TCP.
    if (ZRDeviceProperty *usb = property_ptr("USB")) {
        connect_usb(usb->value().toString());
        return true;
    }
    if (ZRDeviceProperty *tcp = property_ptr("TCP")) {
        connect_tcp(tcp->value().toString());
        return true;
    }
    return false;
}

void ZRCommonInterface::connect_usb(QString path)
{
    if (!m_usb) {
        m_usb = new UsbChannel(nullptr);
        connect(m_usb, SIGNAL(writeData(QByteArray)), this, SLOT(slot_usb_write(QByteArray)));
        connect(m_usb, SIGNAL(readData(QByteArray)), this, SLOT(slot_usb_read(QByteArray)));
        connect(m_usb, SIGNAL(statusChanged(int)), this, SLOT(slot_usb_status(int)));
    }
    m_usb->usbConnect(path, UsbChannel::Asynchronous, false);
}

void ZRCommonInterface::connect_tcp(QString host)
{
    qCDebug(lcZRDevice) << "ZRCommonInterface::connect_tcp";
    if (!m_tcp) {
        qCDebug(lcZRDevice) << "ZRCommonInterface::connect_tcp" << QNetworkInterface::allAddresses();
        m_tcp = new QTcpSocket(this);
        qCDebug(lcZRDevice) << "ZRCommonInterface::connect_tcp" << m_tcp->localAddress();
        m_tcp->setReadBufferSize(10240);
        m_tcp->setSocketOption(QAbstractSocket::KeepAliveOption, true);
        connect(m_tcp, SIGNAL(readyRead()), this, SLOT(slot_tcp_socket_read()));
        connect(m_tcp, SIGNAL(stateChanged(QAbstractSocket::SocketState)),
                this, SLOT(slot_tcp_socket_state(QAbstractSocket::SocketState)));
    }
    ZRDeviceProperty *port = property_ptr("TCP_PORT");
    if (!port)
        return;
    const quint16 portNumber = static_cast<quint16>(port->value().toInt());
    qCDebug(lcZRDevice) << "ZRCommonInterface::connect_tcp" << host << portNumber;
    m_tcp->connectToHost(host, portNumber, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    qCDebug(lcZRDevice) << "ZRCommonInterface::connect_tcp" << "OK" << m_tcp->localAddress() << m_tcp->proxy();
}

void ZRCommonInterface::sendCMD(QByteArray frame)
{
    if (frame.isEmpty())
        return;
    send_cmd(std::move(frame));
}

void ZRCommonInterface::send_cmd(QByteArray frame)
{
    ZRDeviceProperty *mode = property_ptr("CONNECT_MODE");
    ZRDeviceProperty *status = property_ptr("STATUS");
    if (!mode || !status)
        return;
    switch (static_cast<ZRDeviceStatus>(status->value().toInt())) {
    case Idle:
    case Working:
    case Pause:
        break;
    default:
        return;
    }

    // One writer at a time, so that frames never interleave on the channel.
    QMutexLocker lock(&m_sendLock);
    if (mode->value().toString() == QLatin1String("TCP")) {
        if (m_tcp)
            m_tcp->write(frame);
    } else if (m_usb) {
        const QString text = QString::fromUtf8(frame);
        // Only the text goes on: a large job is not held as bytes and text at once.
        frame = QByteArray();
        m_usb->send(text);
    }
}

void ZRCommonInterface::slot_usb_write(QByteArray) {}

void ZRCommonInterface::slot_usb_read(QByteArray data)
{
    const ChannelSignalScope scope(this);
    stamp_receipt();
    m_buffer += data;
    qCDebug(lcZRDevice) << "ZRCommonInterface::slot_usb_read" << m_buffer;
    decode_buffer();
}

void ZRCommonInterface::slot_tcp_socket_read()
{
    const ChannelSignalScope scope(this);
    if (!m_tcp)
        return;
    stamp_receipt();
    m_buffer += m_tcp->readAll();
    qCDebug(lcZRDevice) << "ZRCommonInterface::slot_tcp_socket_read" << m_buffer;
    decode_buffer();
}

void ZRCommonInterface::slot_usb_status(int s)
{
    const ChannelSignalScope scope(this);
    if (ZRDeviceProperty *mode = property_ptr("CONNECT_MODE"))
        mode->setValue(QStringLiteral("USB"));
    ZRDeviceProperty *status = property_ptr("STATUS");
    if (!scope.alive() || !status)
        return;

    switch (s) {
    case 1:
        status->setValue(static_cast<int>(Working));
        if (!scope.alive())
            return;
        // Silence is counted from the moment the link came up.
        stamp_receipt();
        start_device_timer();
        emit message(DevStatus, QStringLiteral("USB CONNECTED."));
        break;
    case 2:
        status->setValue(static_cast<int>(Warning));
        if (!scope.alive())
            return;
        m_lastReceipt.invalidate();
        stop_device_timer();
        emit message(DevStatus, QStringLiteral("USB ERROR."));
        break;
    case 0:
        status->setValue(static_cast<int>(DisConnected));
        if (!scope.alive())
            return;
        m_lastReceipt.invalidate();
        stop_device_timer();
        emit message(DevStatus, QStringLiteral("USB DISCONNECTED."));
        break;
    default:
        break;
    }
}

void ZRCommonInterface::slot_tcp_socket_state(QAbstractSocket::SocketState s)
{
    const ChannelSignalScope scope(this);
    qCDebug(lcZRDevice) << "ZRCommonInterface::slot_tcp_socket_state" << s;
    if (ZRDeviceProperty *mode = property_ptr("CONNECT_MODE"))
        mode->setValue(QStringLiteral("TCP"));
    ZRDeviceProperty *status = property_ptr("STATUS");
    if (!scope.alive() || !status)
        return;

    switch (s) {
    case QAbstractSocket::ConnectedState:
        status->setValue(static_cast<int>(Working));
        if (!scope.alive())
            return;
        stamp_receipt();
        start_device_timer();
        emit message(DevStatus, QStringLiteral("TCP CONNECTED."));
        break;
    case QAbstractSocket::UnconnectedState:
        status->setValue(static_cast<int>(DisConnected));
        if (!scope.alive())
            return;
        m_lastReceipt.invalidate();
        stop_device_timer();
        emit message(DevStatus, QStringLiteral("TCP DISCONNECTED."));
        break;
    default:
        break;
    }
}
