#include "ZRLink.h"

#include <QFileInfo>
#include <QTcpSocket>

#include <cerrno>
#include <unistd.h>

#include "UsbChannel.h"
#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"

namespace {
bool isDeviceNode(const QString &path)
{
    return !path.startsWith(QLatin1String("usb:"));
}

// "usb:VVVV:PPPP" without a serial number: any device with those ids.
bool idsOnly(const QString &address, quint16 *vendor, quint16 *product)
{
    const QStringList parts = address.split(QLatin1Char(':'));
    if (parts.size() != 3 || parts.at(1).size() != 4 || parts.at(2).size() != 4)
        return false;
    bool okV = false, okP = false;
    *vendor = quint16(parts.at(1).toUInt(&okV, 16));
    *product = quint16(parts.at(2).toUInt(&okP, 16));
    return okV && okP;
}

// The device a USB address names, among the candidates.
bool names(const QString &address, const UsbChannel::Candidate &candidate)
{
    if (candidate.path.compare(address, Qt::CaseInsensitive) == 0)
        return true;
    quint16 vendor = 0, product = 0;
    if (idsOnly(address, &vendor, &product))
        return candidate.kind == UsbChannel::Libusb && candidate.vendorId == vendor && candidate.productId == product;
    // A node may be named by its stable link or by itself.
    if (isDeviceNode(address) && isDeviceNode(candidate.path)) {
        const QString a = QFileInfo(address).canonicalFilePath();
        return !a.isEmpty() && a == QFileInfo(candidate.path).canonicalFilePath();
    }
    return false;
}

QList<QPair<quint16, quint16>> extraIdsOf(const QString &address)
{
    quint16 vendor = 0, product = 0;
    if (idsOnly(address, &vendor, &product))
        return {{vendor, product}};
    const QStringList parts = address.split(QLatin1Char(':'));
    if (parts.size() == 4) {
        bool okV = false, okP = false;
        const quint16 v = quint16(parts.at(1).toUInt(&okV, 16));
        const quint16 p = quint16(parts.at(2).toUInt(&okP, 16));
        if (okV && okP)
            return {{v, p}};
    }
    return {};
}
} // namespace

ZRLink::ZRLink(ZRDeviceInterface *driver, QObject *parent)
    : QObject(parent), m_driver(driver)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &ZRLink::onTimeout);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &ZRLink::tryReconnect);
    if (driver) {
        connect(driver, &ZRDeviceInterface::message, this, &ZRLink::onMessage);
        connect(driver, &QObject::destroyed, this, &ZRLink::onDriverDestroyed);
    }
}

ZRLink::~ZRLink() = default;

QString ZRLink::reasonText(Reason reason)
{
    switch (reason) {
    case NoReason:
        return QString();
    case Refused:
        return tr("the connection was refused (nothing listens at that address and port)");
    case HostNotFound:
        return tr("no such host");
    case PermissionDenied:
        return tr("permission denied (this user may not open the device)");
    case NoSuchDevice:
        return tr("no such device");
    case TimedOut:
        return tr("no answer within the time limit");
    case Silent:
        return tr("the cutter stopped answering");
    case IoError:
        return tr("the channel failed");
    case Closed:
        return tr("the cutter or its cable ended the link");
    case DriverGone:
        return tr("the driver was closed");
    case BadAddress:
        return tr("no address was given");
    }
    return QString();
}

QString ZRLink::reasonText() const
{
    return reasonText(m_reason);
}

QString ZRLink::stateText() const
{
    switch (m_state) {
    case Disconnected:
        return tr("disconnected");
    case Connecting:
        return tr("connecting to %1").arg(m_target);
    case Connected:
        return tr("connected to %1").arg(m_target);
    case Lost:
        return tr("link to %1 lost: %2").arg(m_target, reasonText());
    case Failed:
        return tr("cannot connect to %1: %2").arg(m_target, reasonText());
    }
    return QString();
}

void ZRLink::setSilenceLimit(int milliseconds)
{
    m_silenceLimit = qMax(0, milliseconds);
    if (auto *common = qobject_cast<ZRCommonInterface *>(m_driver.data()))
        common->set_watchdog_limit(m_silenceLimit);
}

int ZRLink::silenceLimit() const
{
    if (auto *common = qobject_cast<ZRCommonInterface *>(m_driver.data()))
        return common->watchdog_limit();
    return m_silenceLimit;
}

void ZRLink::setReconnect(bool on)
{
    m_reconnect = on;
    watchUsbDevices(on && m_channel == Usb);
    if (!on)
        m_reconnectTimer.stop();
    else if (m_state == Lost || m_state == Failed)
        m_reconnectTimer.start(m_reconnectInterval);
}

void ZRLink::watchUsbDevices(bool on)
{
    if (!on) {
        delete m_monitor;
        m_monitor = nullptr;
        return;
    }
    if (m_monitor)
        return;
    m_monitor = new UsbDeviceMonitor(this);
    m_monitor->setExtraIds(extraIdsOf(m_target));
    m_monitor->setInterval(m_reconnectInterval);
    connect(m_monitor, &UsbDeviceMonitor::deviceAdded, this, [this](const UsbChannel::Candidate &candidate) {
        if (!m_reconnect || m_channel != Usb || (m_state != Lost && m_state != Failed) || !names(m_target, candidate))
            return;
        reconnectNow();
    });
    m_monitor->start();
}

bool ZRLink::send(const QByteArray &frame)
{
    if (!isUp() || !m_driver || frame.isEmpty())
        return false;
    m_driver->sendCMD(frame);
    return true;
}

bool ZRLink::connectTcp(const QString &host, quint16 port, int timeoutMs)
{
    if (m_state == Connecting || m_state == Connected)
        return false;
    m_channel = Tcp;
    watchUsbDevices(false);
    m_host = host.trimmed();
    m_port = port;
    m_target = QStringLiteral("%1:%2").arg(m_host).arg(port);
    if (m_host.isEmpty() || port == 0) {
        setState(Failed, BadAddress);
        return false;
    }
    return begin(Tcp, m_target, timeoutMs);
}

bool ZRLink::connectUsb(const QString &path, int timeoutMs)
{
    if (m_state == Connecting || m_state == Connected)
        return false;
    m_channel = Usb;
    if (m_target != path)
        watchUsbDevices(false);
    m_target = path;
    watchUsbDevices(m_reconnect);
    if (path.isEmpty()) {
        setState(Failed, BadAddress);
        return false;
    }
    // What the channel would only report as an error, told apart here. A
    // "usb:" address names a device by its ids or port, not by a node.
    const Reason early = isDeviceNode(path) ? usbFailureReason() : NoReason;
    if (early == NoSuchDevice || early == PermissionDenied) {
        setState(Failed, early);
        return false;
    }
    return begin(Usb, path, timeoutMs);
}

bool ZRLink::begin(Channel channel, const QString &target, int timeoutMs)
{
    m_reconnectTimer.stop();
    if (!m_driver) {
        setState(Failed, DriverGone);
        return false;
    }
    const QPointer<ZRLink> alive(this);
    // A socket still closing from an earlier link is closed for good first.
    if (auto *socket = m_driver->findChild<QTcpSocket *>();
        socket && socket->state() != QAbstractSocket::UnconnectedState) {
        m_ending = true;
        socket->abort();
        if (!alive)
            return false;
        m_ending = false;
    }
    if (!m_driver)
        return false;
    ZRDeviceProperty *status = m_driver->property_ptr("STATUS");
    // A USB channel that reported an error holds the driver until it reports down.
    if (status && status->value().toInt() != ZRDeviceInterface::DisConnected) {
        m_ending = true;
        QMetaObject::invokeMethod(m_driver, "slot_usb_status", Qt::DirectConnection, Q_ARG(int, 0));
        if (!alive)
            return false;
        m_ending = false;
    }
    if (!m_driver)
        return false;
    if (channel == Tcp) {
        // Once a USB path is named the driver always connects USB, so the
        // path goes for a TCP link (a later USB link names it again; the TCP
        // address may stay, USB wins over it).
        forgetUsbPath();
        if (ZRDeviceProperty *port = m_driver->property_ptr("TCP_PORT"))
            port->setValue(int(m_port));
        // A record made once is reused: a replaced one would live on until
        // the driver goes.
        if (ZRDeviceProperty *address = m_driver->property_ptr("TCP"))
            address->setValue(m_host);
        else
            m_driver->setIPAddress(m_host);
    } else if (ZRDeviceProperty *path = m_driver->property_ptr("USB")) {
        path->setValue(target);
    } else {
        m_driver->setUSBPath(target);
    }
    if (!alive || !m_driver)
        return false;
    m_timeoutMs = timeoutMs;
    setState(Connecting);
    if (!alive || m_state != Connecting)
        return false;
    if (timeoutMs > 0)
        m_deadline.start(timeoutMs);
    const bool started = m_driver->connectDevice();
    if (!alive)
        return false;
    // The outcome may have come from inside connectDevice.
    if (m_state == Connecting && !started)
        setState(Failed, IoError);
    return alive && (m_state == Connecting || m_state == Connected);
}

void ZRLink::forgetUsbPath()
{
    ZRDeviceProperty *path = m_driver ? m_driver->property_ptr("USB") : nullptr;
    if (!path)
        return;
    // The driver owns its records and a caller up the stack (a handler of
    // the driver's message) may still hold this one: it leaves the driver's
    // keys now and is deleted by the event loop, or with the driver if that
    // goes first.
    m_driver->setProperty("USB", QVariant());
    path->setParent(m_driver);
    path->deleteLater();
}

void ZRLink::disconnectLink()
{
    m_reconnectTimer.stop();
    m_deadline.stop();
    const State before = m_state;
    if (before == Disconnected)
        return;
    // The state goes first: the driver's down message that follows is ours.
    setState(Disconnected);
    if (before == Connecting || before == Connected)
        abortAttempt();
}

void ZRLink::abortAttempt()
{
    if (!m_driver)
        return;
    m_ending = true;
    const QPointer<ZRLink> alive(this);
    if (auto *common = qobject_cast<ZRCommonInterface *>(m_driver.data())) {
        // The driver closes the channel itself: the socket is aborted, the
        // USB device released for other programs.
        common->disconnect_device();
    } else if (m_channel == Tcp) {
        if (auto *socket = m_driver->findChild<QTcpSocket *>()) {
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState && socket->bytesToWrite() == 0)
                socket->abort();
        }
    } else if (m_channel == Usb) {
        QMetaObject::invokeMethod(m_driver, "slot_usb_status", Qt::DirectConnection, Q_ARG(int, 0));
    }
    if (alive)
        m_ending = false;
}

void ZRLink::onTimeout()
{
    if (m_state != Connecting)
        return;
    const QPointer<ZRLink> alive(this);
    abortAttempt();
    if (alive && m_state == Connecting)
        setState(Failed, TimedOut);
}

void ZRLink::onDriverDestroyed()
{
    m_deadline.stop();
    m_reconnectTimer.stop();
    if (m_state == Connecting || m_state == Connected)
        setState(m_state == Connected ? Lost : Failed, DriverGone);
}

ZRLink::Reason ZRLink::tcpFailureReason() const
{
    const QTcpSocket *socket = m_driver ? m_driver->findChild<QTcpSocket *>() : nullptr;
    if (!socket)
        return IoError;
    switch (socket->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return Refused;
    case QAbstractSocket::HostNotFoundError:
        return HostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return TimedOut;
    case QAbstractSocket::SocketAccessError:
        return PermissionDenied;
    case QAbstractSocket::RemoteHostClosedError:
        return Closed;
    default:
        return IoError;
    }
}

ZRLink::Reason ZRLink::usbFailureReason() const
{
    if (!isDeviceNode(m_target)) {
        // A device named by its ids or port: is it there, and may we open it?
        const QList<UsbChannel::Candidate> present = UsbChannel::candidates(extraIdsOf(m_target));
        for (const UsbChannel::Candidate &candidate : present)
            if (names(m_target, candidate))
                return candidate.accessible ? IoError : PermissionDenied;
        return NoSuchDevice;
    }
    const QByteArray path = QFile::encodeName(m_target);
    if (!QFileInfo::exists(m_target))
        return NoSuchDevice;
    if (::access(path.constData(), R_OK | W_OK) != 0)
        return errno == EACCES || errno == EPERM ? PermissionDenied : IoError;
    return IoError;
}

void ZRLink::setState(State state, Reason reason)
{
    if (state != Connecting && state != Connected)
        m_deadline.stop();
    if (m_state == state && m_reason == reason)
        return;
    m_state = state;
    m_reason = reason;
    const QPointer<ZRLink> alive(this);
    emit stateChanged(state);
    if (!alive)
        return;
    if (m_reconnect && state == Lost && (reason == Closed || reason == Silent || reason == IoError))
        m_reconnectTimer.start(m_reconnectInterval);
}

void ZRLink::tryReconnect()
{
    if (!m_reconnect || (m_state != Lost && m_state != Failed))
        return;
    // A USB device is tried when the monitor sees it back; a bare node (no USB
    // device behind it) when its path exists.
    if (m_channel == Usb && m_monitor && !isDeviceNode(m_target))
        return;
    if (m_channel == Usb && isDeviceNode(m_target) && !QFileInfo::exists(m_target)) {
        m_reconnectTimer.start(m_reconnectInterval);
        return;
    }
    reconnectNow();
}

void ZRLink::reconnectNow()
{
    // An attempt that failed at once is tried again later, unless the driver is gone.
    const bool started = begin(m_channel, m_target, m_timeoutMs);
    if (!started && m_reconnect && m_state == Failed && m_reason != DriverGone)
        m_reconnectTimer.start(m_reconnectInterval);
}

void ZRLink::onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text)
{
    const ZRMessages::Event ev = ZRMessages::classify(kind, text);
    const QPointer<ZRLink> alive(this);
    const bool ours = (m_channel == Tcp && (ev == ZRMessages::TcpConnected || ev == ZRMessages::TcpDisconnected))
                      || (m_channel == Usb && (ev == ZRMessages::UsbConnected || ev == ZRMessages::UsbError
                                               || ev == ZRMessages::UsbDisconnected))
                      || ev == ZRMessages::LinkSilent;
    if (ours && !m_ending) {
        if (ZRMessages::isLinkUp(ev)) {
            if (m_state == Connecting)
                setState(Connected);
        } else if (m_state == Connecting) {
            setState(Failed, m_channel == Tcp ? tcpFailureReason() : usbFailureReason());
        } else if (m_state == Connected) {
            setState(Lost, ev == ZRMessages::LinkSilent ? Silent : Closed);
        }
        if (!alive)
            return;
    }
    emit classified(ev, text);
    if (!alive)
        return;
    emit messageReceived(kind, text);
}
