// Device timer: heartbeat and watchdog.
#include "ZRCommonInterface.h"

#include <QTcpSocket>

#include "UsbChannel.h"
#include "ZRDeviceProperty.h"

void ZRCommonInterface::slot_device_timer()
{
    // The watchdog is armed only while a link is up: link-up stamps the clock,
    // every link-down invalidates it. A limit of 0 or less switches it off.
    if (m_watchdogLimit > 0 && m_lastReceipt.isValid()
        && m_lastReceipt.elapsed() > m_watchdogLimit) {
        ZRDeviceProperty *status = property_ptr("STATUS");
        if (status && static_cast<ZRDeviceStatus>(status->value().toInt()) != DisConnected) {
            end_silent_link();
            return;
        }
    }
    if (ZRDeviceProperty *heartbeat = property_ptr("HEARTBEAT"))
        send_cmd(heartbeat->get_cmd_bytes());
}

void ZRCommonInterface::heartbeat_switch(bool on)
{
    if (!property_ptr("HEARTBEAT"))
        return;
    m_deviceTimer.stop();
    if (on)
        start_device_timer();
}

void ZRCommonInterface::start_device_timer()
{
    ZRDeviceProperty *heartbeat = property_ptr("HEARTBEAT");
    if (!heartbeat)
        return;
    if (m_deviceTimer.isActive())
        m_deviceTimer.stop();
    // A zero interval would spin the event loop; below one second means one second.
    const qint64 seconds = qMax<qint64>(1, heartbeat->value().toLongLong());
    m_deviceTimer.start(static_cast<int>(qMin<qint64>(seconds * 1000, INT_MAX)));
}

void ZRCommonInterface::stop_device_timer()
{
    if (property_ptr("HEARTBEAT") && m_deviceTimer.isActive())
        m_deviceTimer.stop();
}

void ZRCommonInterface::stamp_receipt()
{
    m_lastReceipt.start();
}

void ZRCommonInterface::end_silent_link()
{
    // Stopped first and disarmed, so the loss is reported once per silence.
    m_deviceTimer.stop();
    m_lastReceipt.invalidate();

    // The channel closes before the host hears of it, so that a connectDevice
    // from its message handler finds a channel ready to open again. The
    // socket's own state change is held back: the timeout is the one notice.
    if (m_tcp) {
        const QSignalBlocker blocker(m_tcp);
        m_tcp->abort();
    }
    if (m_usb) {
        // Deleting the channel closes the device; the next connect makes a new one.
        m_usb->disconnect(this);
        delete m_usb;
        m_usb = nullptr;
    }

    if (ZRDeviceProperty *status = property_ptr("STATUS"))
        status->setValue(static_cast<int>(DisConnected));
    emit message(DevStatus, QStringLiteral("HEARTBEAT TIMEOUT 30S."));
}
