#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace zrusb {

// A path that names a USB device for libusb rather than a device node:
//   usb:VVVV:PPPP[:SERIAL]   vendor and product id in hex, and a serial number
//   usb:B-P[.P...]           bus number, then the port numbers from the root hub
struct UsbAddress
{
    bool byId = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serial;           // empty: any
    int bus = -1;
    QList<int> ports;

    // The sysfs name of a port address ("1-2.3").
    QString portName() const;
    QString toPath() const;

    static bool isUsbPath(const QString &path) { return path.startsWith(QLatin1String("usb:")); }
    // False (with *error) for a usb: path that is malformed.
    static bool parse(const QString &path, UsbAddress *address, QString *error);
};

// "B-P.P" as sysfs names a device by its bus and ports.
QString portName(int bus, const QList<int> &ports);

} // namespace zrusb
