// Discovery: every device a cutter may be on, with the path to connect to it.
#include "UsbChannel.h"

#include "UsbDeviceInfo.h"
#include "UsbLog.h"
#include "UsbPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libusb.h>

#include <algorithm>

using namespace zrusb;

namespace {

// Pads with zeros to four hex digits, the width ids have in "usb:VVVV:PPPP" paths: 0x1 becomes
// "0001", 0x1209 becomes "1209".
QString hex4(quint16 value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

QString describe(const QString &maker, const QString &product, const QString &serial, const QString &where)
{
    // With one of the two names missing the join leaves a space at an end, which trimmed()
    // removes; with both missing only that space is left, so the text ends up empty and the
    // fallback below applies.
    QString text = QStringList{maker, product}.join(QLatin1Char(' ')).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("USB device");
    if (!serial.isEmpty())
        text += QStringLiteral(", serial %1").arg(serial);
    return text + QStringLiteral(", ") + where;
}

void addLibusbDevices(QList<UsbChannel::Candidate> *out, const QList<QPair<quint16, quint16>> &ids)
{
    libusb_context *context = nullptr;
    // The context lives for this one call and is separate from the hot-plug context of the
    // monitor. If it cannot be created, nothing is appended and the node scans in candidates()
    // still run.
    if (libusb_init(&context) != LIBUSB_SUCCESS) {
        qCDebug(lcUsbChannel) << "UsbChannel::candidates" << "libusb is not available";
        return;
    }
    libusb_device **list = nullptr;
    // A negative count is an error code: the loop then does not run, and there is no list to free.
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device *device = list[i];
        libusb_device_descriptor descriptor {};
        if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS)
            continue;
        if (!ids.contains(qMakePair(descriptor.idVendor, descriptor.idProduct)))
            continue;
        BulkInterface interface;
        // Only the yes or no matters here; the interface that was found is not used further.
        if (!findBulkInterface(device, &interface))
            continue;
        // The texts are looked up by port name and the device is never opened, so one this user
        // may not open is still listed, along with the reason.
        const QString port = portNameOf(device);
        UsbChannel::Candidate candidate;
        candidate.kind = UsbChannel::Libusb;
        candidate.vendorId = descriptor.idVendor;
        candidate.productId = descriptor.idProduct;
        candidate.serial = usbAttribute(port, "serial");
        UsbAddress address;
        if (candidate.serial.isEmpty()) {
            // Without a serial number only the port tells two cutters apart.
            address.bus = libusb_get_bus_number(device);
            address.ports = portNumbersOf(device);
        } else {
            // A path with the serial number, such as usb:1209:0001:SERIAL, stays the same when the
            // cutter moves to another port; the port form, such as usb:1-2.3, does not.
            address.byId = true;
            address.vendorId = descriptor.idVendor;
            address.productId = descriptor.idProduct;
            address.serial = candidate.serial;
        }
        candidate.path = address.toPath();
        candidate.description = describe(usbAttribute(port, "manufacturer"), usbAttribute(port, "product"),
                                         candidate.serial,
                                         QStringLiteral("USB %1:%2 on port %3")
                                             .arg(hex4(descriptor.idVendor), hex4(descriptor.idProduct), port));
        const QString node = usbfsNode(libusb_get_bus_number(device), libusb_get_device_address(device));
        candidate.accessProblem = accessProblem(node);
        candidate.accessible = candidate.accessProblem.isEmpty();
        out->append(candidate);
    }
    // The 1 also drops the list's reference on each device, which has to happen before the context
    // is closed.
    if (count >= 0)
        libusb_free_device_list(list, 1);
    libusb_exit(context);
}

// The USB device a sysfs class entry hangs off (the directory with idVendor),
// by its sysfs name ("1-2.3"); empty for a device that is not on USB.
QString usbParentOf(const QString &classEntry)
{
    // A class entry links to the device's directory under /sys/devices; its
    // ancestors are the interface and then the USB device. The link is
    // followed by name, not resolved on disk, so the walk stays inside /sys.
    const QFileInfo entry(classEntry);
    QString dir = entry.isSymLink() ? entry.symLinkTarget() : entry.absoluteFilePath();
    // Climbs one directory per turn. From .../1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0 it passes the
    // interface 1-2:1.0, which has no idVendor, and returns "1-2". For a device not on USB it
    // reaches /sys/devices, which no longer matches the prefix, and ends.
    while (dir.startsWith(QLatin1String("/sys/devices/"))) {
        if (QFile::exists(dir + QStringLiteral("/idVendor")))
            return QFileInfo(dir).fileName();
        dir = QFileInfo(dir).path();
    }
    return QString();
}

// /dev/serial/by-id names that lead to node.
QString byIdLink(const QString &node)
{
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    // QDir::System is needed because the links lead to character devices, which QDir::Files alone
    // leaves out. A missing directory gives an empty list.
    const QFileInfoList links = byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &link : links) {
        if (link.symLinkTarget() == node)
            return link.absoluteFilePath();
    }
    return QString();
}

// Unlike the libusb scan, this one does not filter by id: each matching node on USB is listed,
// whatever its vendor.
void addNodes(QList<UsbChannel::Candidate> *out, const QString &classDir, const QStringList &patterns,
              UsbChannel::Kind kind)
{
    const QDir dir(classDir);
    const QStringList entries = dir.entryList(patterns, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name);
    for (const QString &name : entries) {
        const QString port = usbParentOf(dir.filePath(name));
        if (port.isEmpty())
            continue;  // a tty of the mainboard, not a USB device
        const QString node = kind == UsbChannel::Printer ? QStringLiteral("/dev/usb/") + name
                                                         : QStringLiteral("/dev/") + name;
        UsbChannel::Candidate candidate;
        candidate.kind = kind;
        // An attribute that does not parse as hex gives 0, and the node is listed all the same.
        candidate.vendorId = quint16(usbAttribute(port, "idVendor").toUInt(nullptr, 16));
        candidate.productId = quint16(usbAttribute(port, "idProduct").toUInt(nullptr, 16));
        candidate.serial = usbAttribute(port, "serial");
        // A ttyUSB number can change when devices are plugged in again, so the by-id name is
        // preferred as the path; the description still shows the node itself.
        const QString stable = kind == UsbChannel::SerialTty ? byIdLink(node) : QString();
        candidate.path = stable.isEmpty() ? node : stable;
        QString where = QStringLiteral("%1 (USB %2:%3 on port %4)")
                            .arg(node, hex4(candidate.vendorId), hex4(candidate.productId), port);
        candidate.description = describe(usbAttribute(port, "manufacturer"), usbAttribute(port, "product"),
                                         candidate.serial, where);
        candidate.accessProblem = accessProblem(node);
        candidate.accessible = candidate.accessProblem.isEmpty();
        out->append(candidate);
    }
}

} // namespace

QList<UsbChannel::Candidate> UsbChannel::candidates(const QList<QPair<quint16, quint16>> &extraIds)
{
    QList<QPair<quint16, quint16>> ids = knownIds();
    for (const auto &id : extraIds) {
        if (!ids.contains(id))
            ids.append(id);
    }
    QList<Candidate> found;
    addLibusbDevices(&found, ids);
    addNodes(&found, QStringLiteral("/sys/class/tty"), {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
             SerialTty);
    addNodes(&found, QStringLiteral("/sys/class/usbmisc"), {QStringLiteral("lp*")}, Printer);
    // Paths compare as text, so /dev/ttyUSB10 comes before /dev/ttyUSB2, and the /dev entries
    // before the usb: ones.
    std::sort(found.begin(), found.end(),
              [](const Candidate &a, const Candidate &b) { return a.path < b.path; });
    return found;
}
