/*
 * Answers questions about a USB device for the code that opens it: which interface carries bulk
 * data both ways, where the device sits on the bus, and why its node refuses access. Interface
 * choice reads libusb descriptors without opening the device. Names and attributes come from bus
 * and port numbers, which form the directory name looked up in sysfs. No state is kept between
 * calls, and a failed lookup shows as false or an empty result.
 */
#include "UsbDeviceInfo.h"

#include "UsbPath.h"

#include <QFile>

#include <libusb.h>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrusb {

static bool isBulk(const libusb_endpoint_descriptor &endpoint)
{
    return (endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK;
}

bool findBulkInterface(libusb_device *device, BulkInterface *found)
{
    libusb_config_descriptor *config = nullptr;
    // A device that is not configured has no active descriptor, so its first configuration, index
    // 0, stands in.
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS
        && libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS)
        return false;
    bool haveAny = false;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface &interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor &setting = interface.altsetting[a];
            BulkInterface candidate;
            candidate.configuration = config->bConfigurationValue;
            candidate.number = setting.bInterfaceNumber;
            candidate.altSetting = setting.bAlternateSetting;
            candidate.interfaceClass = setting.bInterfaceClass;
            for (int e = 0; e < setting.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor &endpoint = setting.endpoint[e];
                if (!isBulk(endpoint))
                    continue;
                // The low 11 bits hold the packet size; the bits above them are not part of it.
                // The floor of 8 keeps the size above zero, since submitNextWrite() takes a
                // remainder by outPacketSize.
                const int packet = qMax(8, endpoint.wMaxPacketSize & 0x7ff);
                if ((endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
                    // Zero means none found yet, so the first bulk endpoint in each direction
                    // wins.
                    if (!candidate.inEndpoint) {
                        candidate.inEndpoint = endpoint.bEndpointAddress;
                        candidate.inPacketSize = packet;
                    }
                } else if (!candidate.outEndpoint) {
                    candidate.outEndpoint = endpoint.bEndpointAddress;
                    candidate.outPacketSize = packet;
                }
            }
            if (!candidate.inEndpoint || !candidate.outEndpoint)
                continue;
            const bool vendor = candidate.interfaceClass == LIBUSB_CLASS_VENDOR_SPEC;
            // The first usable setting is kept until a vendor-specific one replaces it, and later
            // ones change nothing. With a printer interface 0 and vendor interfaces 1 and 2, the
            // result is 1.
            if (!haveAny || (vendor && found->interfaceClass != LIBUSB_CLASS_VENDOR_SPEC)) {
                *found = candidate;
                haveAny = true;
            }
        }
    }
    libusb_free_config_descriptor(config);
    return haveAny;
}

QString usbAttribute(const QString &portName, const char *attribute)
{
    QFile file(QStringLiteral("/sys/bus/usb/devices/%1/%2").arg(portName, QLatin1String(attribute)));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Sysfs values end in a newline, which would make findDevice()'s serial comparison fail.
    return QString::fromUtf8(file.readAll()).trimmed();
}

QList<int> portNumbersOf(libusb_device *device)
{
    uint8_t ports[8] = {};
    const int count = libusb_get_port_numbers(device, ports, int(sizeof ports));
    QList<int> numbers;
    // A negative error code from libusb skips the loop and leaves the list empty, just as for a
    // root hub.
    for (int i = 0; i < count; ++i)
        numbers << ports[i];
    return numbers;
}

QString portNameOf(libusb_device *device)
{
    const int bus = libusb_get_bus_number(device);
    const QList<int> ports = portNumbersOf(device);
    // A root hub has no port numbers; sysfs names it "B-0".
    return ports.isEmpty() ? QString::number(bus) + QLatin1String("-0") : portName(bus, ports);
}

QString usbfsNode(int bus, int address)
{
    // Both numbers are padded to three digits: bus 1, address 12 gives /dev/bus/usb/001/012.
    return QStringLiteral("/dev/bus/usb/%1/%2").arg(bus, 3, 10, QLatin1Char('0')).arg(address, 3, 10, QLatin1Char('0'));
}

static QString modeText(mode_t mode)
{
    QString text;
    const char *letters = "rwxrwxrwx";
    // Walks from the owner's read bit down to the others' execute bit, so 0664 gives rw-rw-r--.
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400 >> bit)) ? QLatin1Char(letters[bit]) : QLatin1Char('-');
    return text;
}

QString accessProblem(const QString &node)
{
    const QByteArray native = QFile::encodeName(node);
    if (::access(native.constData(), R_OK | W_OK) == 0)
        return QString();
    // Saved at once, because the stat() below may overwrite errno.
    const int error = errno;
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return QStringLiteral("%1: %2").arg(node, QString::fromLocal8Bit(::strerror(error)));
    // Either lookup gives null for an id without a name; the number is printed then.
    const passwd *owner = ::getpwuid(info.st_uid);
    const group *group = ::getgrgid(info.st_gid);
    const bool canRead = ::access(native.constData(), R_OK) == 0;
    const bool canWrite = ::access(native.constData(), W_OK) == 0;
    const QString missing = !canRead && !canWrite ? QStringLiteral("read and write")
                            : !canRead            ? QStringLiteral("read")
                                                  : QStringLiteral("write");
    return QStringLiteral("no %1 permission on %2 (%3 %4:%5)")
        .arg(missing, node, modeText(info.st_mode),
             owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(info.st_uid),
             group ? QString::fromLocal8Bit(group->gr_name) : QString::number(info.st_gid));
}

} // namespace zrusb
