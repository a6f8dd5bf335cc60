/*
 * Turns each driver message into one event: the kind decides first, and a DevStatus text is then
 * compared with the link texts of ZRProtocol. The predicates below sort the resulting events into
 * link up, link down and cloud channel, so a caller classifies once and asks about the event.
 */
#include "ZRMessages.h"

#include "ZRProtocol.h"

namespace ZRMessages {

Event classify(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text)
{
    switch (kind) {
    case ZRDeviceInterface::DevTasK:
        return JobProgress;
    case ZRDeviceInterface::Qrcode:
        return QrCodeRead;
    case ZRDeviceInterface::DevStatus:
        // The other two kinds have returned by now, so a QR code that happens to read like a link
        // text stays QrCodeRead.
        break;
    }
    if (text == ZRProtocol::UsbConnected)
        return UsbConnected;
    if (text == ZRProtocol::UsbError)
        return UsbError;
    if (text == ZRProtocol::UsbDisconnected)
        return UsbDisconnected;
    if (text == ZRProtocol::TcpConnected)
        return TcpConnected;
    if (text == ZRProtocol::TcpDisconnected)
        return TcpDisconnected;
    if (text == ZRProtocol::WebSocketConnected)
        return CloudChannelOpen;
    if (text == ZRProtocol::WebSocketDisconnected)
        return CloudChannelClosed;
    if (text == ZRProtocol::WebSocketError)
        return CloudChannelError;
    // The watchdog names its limit in the text.
    if (text.startsWith(QLatin1String("HEARTBEAT TIMEOUT")))
        return LinkSilent;
    // The comparisons above are exact and case-sensitive; only the watchdog text is matched by its
    // start.
    return Unknown;
}

bool isLinkUp(Event event)
{
    return event == UsbConnected || event == TcpConnected;
}

bool isLinkDown(Event event)
{
    return event == UsbError || event == UsbDisconnected || event == TcpDisconnected || event == LinkSilent;
}

bool isCloudChannel(Event event)
{
    return event == CloudChannelOpen || event == CloudChannelClosed || event == CloudChannelError;
}

} // namespace ZRMessages
