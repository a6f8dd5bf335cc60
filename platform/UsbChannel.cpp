#include "UsbChannel.h"

UsbChannel::UsbChannel(QObject *parent) : QObject(parent) {}
UsbChannel::~UsbChannel() = default;
void UsbChannel::usbConnect(QString, ConnectionMode, bool) {}
void UsbChannel::send(QString) {}
