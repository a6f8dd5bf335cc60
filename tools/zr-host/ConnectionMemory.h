#pragma once

#include <QString>

class QSettings;

// The channel the operator used last, kept between runs: TCP or USB, the TCP
// host and port, the USB device node. Stored with QSettings under the
// application's name; a missing entry keeps its default.
struct ConnectionMemory
{
    enum Channel { Tcp = 0, Usb = 1 };

    Channel channel = Tcp;
    QString tcpHost = QStringLiteral("127.0.0.1");
    quint16 tcpPort = 9100;
    QString usbDevice;

    static ConnectionMemory load();
    void save() const;

    // The same on a settings object of the caller's choice.
    static ConnectionMemory load(QSettings &settings);
    void save(QSettings &settings) const;
};
