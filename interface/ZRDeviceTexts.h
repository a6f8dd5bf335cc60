#pragma once

#include <QLatin1StringView>

// The fixed texts of the driver's `DevStatus` messages, named once for the
// driver that sends them and for every host that tells them apart.
namespace ZRDeviceTexts {

// The USB link is up; "STATUS" Working.
inline constexpr QLatin1StringView UsbConnected("USB CONNECTED.");
// The USB device failed; "STATUS" Warning until the channel reports it gone.
inline constexpr QLatin1StringView UsbError("USB ERROR.");
// The USB link is down.
inline constexpr QLatin1StringView UsbDisconnected("USB DISCONNECTED.");
// The TCP link is up.
inline constexpr QLatin1StringView TcpConnected("TCP CONNECTED.");
// The TCP link is down, or an attempt failed.
inline constexpr QLatin1StringView TcpDisconnected("TCP DISCONNECTED.");
// The cutter sent nothing for the silence limit: the link is closed.
inline constexpr QLatin1StringView HeartbeatTimeout("HEARTBEAT TIMEOUT 30S.");
// The cloud's WebSocket channel is open.
inline constexpr QLatin1StringView WebSocketConnected("WEB SOCKET CONNECTED.");
// The cloud's WebSocket channel closed.
inline constexpr QLatin1StringView WebSocketDisconnected("WEB SOCKET DISCONNECTED.");
// The cloud's WebSocket channel failed.
inline constexpr QLatin1StringView WebSocketError("WEB SOCKET ERROR.");

} // namespace ZRDeviceTexts
