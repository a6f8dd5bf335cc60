// USB and TCP links: naming the channel, connecting, sending, receiving.
#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"

void ZRCommonInterface::setUSBPath(QString) {}
void ZRCommonInterface::setIPAddress(QString) {}
bool ZRCommonInterface::connectDevice() { return false; }
void ZRCommonInterface::connect_usb(QString) {}
void ZRCommonInterface::connect_tcp(QString) {}
void ZRCommonInterface::sendCMD(QByteArray) {}
void ZRCommonInterface::send_cmd(QByteArray) {}
void ZRCommonInterface::slot_usb_write(QByteArray) {}
void ZRCommonInterface::slot_usb_read(QByteArray) {}
void ZRCommonInterface::slot_usb_status(int) {}
void ZRCommonInterface::slot_tcp_socket_read() {}
void ZRCommonInterface::slot_tcp_socket_state(QAbstractSocket::SocketState) {}
