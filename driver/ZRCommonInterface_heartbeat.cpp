// Device timer: heartbeat and watchdog.
#include "ZRCommonInterface.h"
#include "ZRDeviceTexts.h"

#include "ZRDeviceProperty.h"

void ZRCommonInterface::slot_device_timer()
{
    // Silence counts from the first heartbeat that got no answer, so a cutter
    // that answers every heartbeat stays connected whatever the interval and
    // the limit, and a silent one is cut off at the latest one interval after
    // the limit has passed since that heartbeat. A limit of 0 or less
    // switches the watchdog off.
    if (m_watchdogLimit > 0 && m_unanswered.isValid() && m_unanswered.elapsed() > m_watchdogLimit) {
        ZRDeviceProperty *status = property_ptr("STATUS");
        if (status && static_cast<ZRDeviceStatus>(status->value().toInt()) != DisConnected) {
            link_down(ChannelEnd::Close, DisConnected, QString(ZRDeviceTexts::HeartbeatTimeout));
            return;
        }
    }
    ZRDeviceProperty *heartbeat = property_ptr("HEARTBEAT");
    if (!heartbeat)
        return;
    // The clock starts before the write: a write that fails takes the link
    // down, and with it the clock.
    if (!m_unanswered.isValid() && link_accepts_frames())
        m_unanswered.start();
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
    m_unanswered.invalidate();
}
