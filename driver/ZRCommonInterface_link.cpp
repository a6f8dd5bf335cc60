// USB and TCP links: naming the channel, connecting, sending, receiving.
#include "ZRCommonInterface.h"
#include "ZRDeviceTexts.h"
#include "ZRDeviceLog.h"
#include "ZRDriverScope.h"

#include <QDebug>
#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QWebSocket>

#include "UsbChannel.h"
#include "ZRDeviceProperty.h"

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
    // The channel may report the outcome before usbConnect returns.
    const ZRDriverScope scope(this);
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
    // connectToHost reports its first states before it returns.
    const ZRDriverScope scope(this);
    qCDebug(lcZRDevice) << "ZRCommonInterface::connect_tcp";
    if (!m_tcp) {
        qCDebug(lcZRDevice) << "ZRCommonInterface::connect_tcp" << QNetworkInterface::allAddresses();
        m_tcp = new QTcpSocket(this);
        qCDebug(lcZRDevice) << "ZRCommonInterface::connect_tcp" << m_tcp->localAddress();
        m_tcp->setReadBufferSize(10240);
        // Keep-alive is switched on once the socket is connected:
        // a socket without a descriptor drops the option.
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
    if (!scope || !m_tcp)
        return;
    qCDebug(lcZRDevice) << "ZRCommonInterface::connect_tcp" << "OK" << m_tcp->localAddress() << m_tcp->proxy();
}

void ZRCommonInterface::disconnect_device()
{
    const bool tcpOpen = m_tcp && m_tcp->state() != QAbstractSocket::UnconnectedState;
    if (!tcpOpen && !m_usb)
        return;
    // The channel that last reported speaks, unless only the other one is open.
    const ZRDeviceProperty *mode = property_ptr("CONNECT_MODE");
    const bool tcpMode = mode && mode->value().toString() == QLatin1String("TCP");
    const bool tcp = tcpOpen && (tcpMode || !m_usb);
    link_down(ChannelEnd::Close, DisConnected,
              tcp ? QString(ZRDeviceTexts::TcpDisconnected) : QString(ZRDeviceTexts::UsbDisconnected));
}

void ZRCommonInterface::sendCMD(QByteArray frame)
{
    if (frame.isEmpty())
        return;
    send_cmd(std::move(frame));
}

bool ZRCommonInterface::link_accepts_frames()
{
    ZRDeviceProperty *mode = property_ptr("CONNECT_MODE");
    ZRDeviceProperty *status = property_ptr("STATUS");
    if (!mode || !status)
        return false;
    switch (static_cast<ZRDeviceStatus>(status->value().toInt())) {
    case Idle:
    case Working:
    case Pause:
        return true;
    default:
        return false;
    }
}

void ZRCommonInterface::send_cmd(QByteArray frame)
{
    if (!link_accepts_frames())
        return;
    const ZRDriverScope scope(this);
    const bool tcp = property_ptr("CONNECT_MODE")->value().toString() == QLatin1String("TCP");
    {
        // One writer at a time, so that frames never interleave on the
        // channel. No host code runs while the lock is held: whatever the
        // channel reports during the write is held back until after it.
        QMutexLocker lock(&m_sendLock);
        m_writing = true;
        if (tcp) {
            if (m_tcp)
                m_tcp->write(frame);
        } else if (m_usb) {
            const QString text = QString::fromUtf8(frame);
            // Only the text goes on: a large job is not held as bytes and text at once.
            frame = QByteArray();
            m_usb->send(text);
        }
        m_writing = false;
    }
    deliver_held_link_events(scope);
}

bool ZRCommonInterface::hold_while_writing(std::function<void()> event)
{
    if (!m_writing)
        return false;
    m_heldLinkEvents.append(std::move(event));
    return true;
}

void ZRCommonInterface::deliver_held_link_events(const ZRDriverScope &scope)
{
    // In the order the channel reported them; a handler may delete the driver.
    while (scope && !m_writing && !m_heldLinkEvents.isEmpty()) {
        const std::function<void()> event = m_heldLinkEvents.takeFirst();
        event();
    }
}

void ZRCommonInterface::slot_usb_write(QByteArray) {}

void ZRCommonInterface::slot_usb_read(QByteArray data)
{
    if (m_writing) {
        hold_while_writing([this, data] { slot_usb_read(data); });
        return;
    }
    const ZRDriverScope scope(this, m_usb);
    stamp_receipt();
    m_buffer += data;
    qCDebug(lcZRDevice) << "ZRCommonInterface::slot_usb_read" << m_buffer;
    decode_buffer();
}

void ZRCommonInterface::slot_tcp_socket_read()
{
    if (hold_while_writing([this] { slot_tcp_socket_read(); }))
        return;
    const ZRDriverScope scope(this, m_tcp);
    if (!m_tcp)
        return;
    stamp_receipt();
    m_buffer += m_tcp->readAll();
    qCDebug(lcZRDevice) << "ZRCommonInterface::slot_tcp_socket_read" << m_buffer;
    decode_buffer();
}

void ZRCommonInterface::slot_usb_status(int s)
{
    if (hold_while_writing([this, s] { slot_usb_status(s); }))
        return;
    const ZRDriverScope scope(this, m_usb);
    if (ZRDeviceProperty *mode = property_ptr("CONNECT_MODE"))
        mode->setValue(QStringLiteral("USB"));
    if (!scope || !property_ptr("STATUS"))
        return;

    switch (s) {
    case 1:
        link_up(QString(ZRDeviceTexts::UsbConnected));
        break;
    case 2:
        // The channel stays: "USB ERROR." holds the link in Warning until
        // the channel reports 0.
        link_down(ChannelEnd::Keep, Warning, QString(ZRDeviceTexts::UsbError));
        break;
    case 0:
        link_down(ChannelEnd::Keep, DisConnected, QString(ZRDeviceTexts::UsbDisconnected));
        break;
    default:
        break;
    }
}

void ZRCommonInterface::slot_tcp_socket_state(QAbstractSocket::SocketState s)
{
    if (hold_while_writing([this, s] { slot_tcp_socket_state(s); }))
        return;
    const ZRDriverScope scope(this, m_tcp);
    qCDebug(lcZRDevice) << "ZRCommonInterface::slot_tcp_socket_state" << s;
    if (ZRDeviceProperty *mode = property_ptr("CONNECT_MODE"))
        mode->setValue(QStringLiteral("TCP"));
    if (!scope || !property_ptr("STATUS"))
        return;

    switch (s) {
    case QAbstractSocket::ConnectedState:
        if (m_tcp)
            m_tcp->setSocketOption(QAbstractSocket::KeepAliveOption, true);
        link_up(QString(ZRDeviceTexts::TcpConnected));
        break;
    case QAbstractSocket::UnconnectedState:
        link_down(ChannelEnd::Keep, DisConnected, QString(ZRDeviceTexts::TcpDisconnected));
        break;
    default:
        break;
    }
}

void ZRCommonInterface::link_up(const QString &text)
{
    const ZRDriverScope scope(this);
    // Silence is counted from the first heartbeat of this link that goes unanswered.
    m_unanswered.invalidate();
    start_device_timer();
    if (ZRDeviceProperty *status = property_ptr("STATUS"))
        status->setValue(static_cast<int>(Working));
    if (!scope)
        return;
    emit message(DevStatus, text);
}

void ZRCommonInterface::link_down(ChannelEnd channel, ZRDeviceStatus status, const QString &text)
{
    m_unanswered.invalidate();
    m_deviceTimer.stop();
    // Half a reply of this link is never glued to the first bytes of the next.
    m_buffer.clear();
    m_scannedWithoutEtx = 0;
    ++m_linkGeneration;

    switch (channel) {
    case ChannelEnd::Keep:
        break;
    case ChannelEnd::Close:
        // The channel closes before the host hears of it, so that a
        // connectDevice from its message handler finds it ready to open
        // again. The socket's own state change is held back: the driver's
        // message is the one notice.
        if (m_tcp) {
            const QSignalBlocker blocker(m_tcp);
            m_tcp->abort();
        }
        // Releasing the USB channel closes the device; the next connect
        // makes a new one.
        release_channel(m_usb);
        m_usb = nullptr;
        break;
    case ChannelEnd::Release:
        // The driver is going: no slot of it may run any more.
        release_channel(m_usb);
        m_usb = nullptr;
        if (m_tcp) {
            m_tcp->disconnect(this);
            m_tcp->close();
            m_tcp->setParent(nullptr);
            release_channel(m_tcp);
            m_tcp = nullptr;
        }
        if (m_websocket) {
            m_websocket->disconnect(this);
            // A socket inside its own signal is closed when the event loop deletes it.
            if (!m_signalling.contains(m_websocket))
                m_websocket->abort();
            release_channel(m_websocket);
            m_websocket = nullptr;
        }
        return;
    }

    const ZRDriverScope scope(this);
    if (ZRDeviceProperty *record = property_ptr("STATUS"))
        record->setValue(static_cast<int>(status));
    if (!scope)
        return;
    emit message(DevStatus, text);
}

void ZRCommonInterface::release_channel(QObject *channel)
{
    if (!channel)
        return;
    channel->disconnect(this);
    if (m_signalling.contains(channel))
        channel->deleteLater();
    else
        delete channel;
}
