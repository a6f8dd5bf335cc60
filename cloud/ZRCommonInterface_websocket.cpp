// Cloud WebSocket channel.
#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"

void ZRCommonInterface::connect_websocket() {}
void ZRCommonInterface::slot_websocket_connected() {}
void ZRCommonInterface::slot_websocket_disconnected() {}
void ZRCommonInterface::slot_websocket_error(QAbstractSocket::SocketError) {}
void ZRCommonInterface::slot_websocket_text_received(const QString &) {}
