/*
 * Keeps the last used channel as four settings entries. The versions without an argument open a
 * default QSettings and pass it on, so both ways share one set of keys and one check of the port.
 */
#include "ConnectionMemory.h"

#include <QSettings>

namespace {
const QString ChannelKey = QStringLiteral("connection/channel");
const QString HostKey = QStringLiteral("connection/tcpHost");
const QString PortKey = QStringLiteral("connection/tcpPort");
const QString DeviceKey = QStringLiteral("connection/usbDevice");
} // namespace

ConnectionMemory ConnectionMemory::load()
{
    QSettings settings;
    return load(settings);
}

void ConnectionMemory::save() const
{
    QSettings settings;
    save(settings);
}

ConnectionMemory ConnectionMemory::load(QSettings &settings)
{
    ConnectionMemory memory;
    // Anything but the exact text "usb" gives TCP, an absent entry included.
    memory.channel = settings.value(ChannelKey).toString() == QLatin1String("usb") ? Usb : Tcp;
    memory.tcpHost = settings.value(HostKey, memory.tcpHost).toString();
    // A port outside 1..65535 in a hand-edited file keeps the default.
    bool ok = false;
    const int port = settings.value(PortKey, memory.tcpPort).toInt(&ok);
    // toInt sets ok to false for text that is no number, so "abc" keeps 9100 just as 70000 does.
    if (ok && port >= 1 && port <= 65535)
        memory.tcpPort = quint16(port);
    memory.usbDevice = settings.value(DeviceKey).toString();
    return memory;
}

void ConnectionMemory::save(QSettings &settings) const
{
    settings.setValue(ChannelKey, channel == Usb ? QStringLiteral("usb") : QStringLiteral("tcp"));
    settings.setValue(HostKey, tcpHost);
    settings.setValue(PortKey, int(tcpPort));
    settings.setValue(DeviceKey, usbDevice);
}
