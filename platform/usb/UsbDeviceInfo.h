#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

struct libusb_device;

namespace zrusb {

// The interface a cutter is driven through: one with a bulk IN and a bulk OUT
// endpoint, a vendor-specific one preferred over any other class.
struct BulkInterface
{
    int configuration = 0;
    int number = -1;
    int altSetting = 0;
    int interfaceClass = 0;
    quint8 inEndpoint = 0;
    quint8 outEndpoint = 0;
    int inPacketSize = 64;
    int outPacketSize = 64;
};

// False when the active configuration has no such interface.
bool findBulkInterface(libusb_device *device, BulkInterface *found);

// What sysfs says of the USB device named "B-P.P": an attribute such as
// "serial", "manufacturer", "product", "idVendor"; empty when missing.
QString usbAttribute(const QString &portName, const char *attribute);

// The port numbers of a libusb device from the root hub down; empty for a
// root hub or when libusb cannot tell.
QList<int> portNumbersOf(libusb_device *device);

// The sysfs name ("B-P.P") of a libusb device.
QString portNameOf(libusb_device *device);

// The usbdevfs node of a device ("/dev/bus/usb/BBB/DDD").
QString usbfsNode(int bus, int address);

// Empty when this user may read and write the node; otherwise which
// permission is missing and who has it.
QString accessProblem(const QString &node);

} // namespace zrusb
