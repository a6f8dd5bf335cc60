#pragma once

#include <QObject>
#include <QString>

#include "ZRDeviceInterface.h"
#include "ZRHostGlobal.h"

// The one place that reads the texts of the driver's message signal. Hosts
// act on the event, never on the text.
namespace ZRMessages {
Q_NAMESPACE_EXPORT(ZRHOST_EXPORT)

enum Event {
    Unknown,            // a DevStatus text this library does not know
    UsbConnected,
    UsbError,
    UsbDisconnected,
    TcpConnected,
    TcpDisconnected,
    LinkSilent,         // the driver's watchdog: the cutter went silent
    CloudChannelOpen,
    CloudChannelClosed,
    CloudChannelError,
    JobProgress,        // kind DevTasK: a progress report
    QrCodeRead          // kind Qrcode: the text the camera read
};
Q_ENUM_NS(Event)

ZRHOST_EXPORT Event classify(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text);

// The cutter's link came up (USB or TCP).
ZRHOST_EXPORT bool isLinkUp(Event event);
// The cutter's link went down, failed or fell silent.
ZRHOST_EXPORT bool isLinkDown(Event event);
// An event of the cloud's WebSocket channel (says nothing about the cutter).
ZRHOST_EXPORT bool isCloudChannel(Event event);

} // namespace ZRMessages
