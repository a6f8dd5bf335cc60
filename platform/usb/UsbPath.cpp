/*
 * Converts USB addresses between their text form and UsbAddress, in both directions. parse() picks
 * the port form or the id form by which separator comes first, and toPath() writes back the form
 * that byId selects. The error text is set only when parse() returns false.
 */
#include "UsbPath.h"

#include <QStringList>

namespace zrusb {

QString portName(int bus, const QList<int> &ports)
{
    QStringList parts;
    for (int port : ports)
        parts << QString::number(port);
    return QString::number(bus) + QLatin1Char('-') + parts.join(QLatin1Char('.'));
}

QString UsbAddress::portName() const
{
    // Qualified because the member of the same name hides the free function here.
    return zrusb::portName(bus, ports);
}

QString UsbAddress::toPath() const
{
    if (!byId)
        return QLatin1String("usb:") + portName();
    // Ids are padded to four digits: vendor 0x5f is written as "005f".
    QString path = QStringLiteral("usb:%1:%2").arg(vendorId, 4, 16, QLatin1Char('0')).arg(productId, 4, 16, QLatin1Char('0'));
    if (!serial.isEmpty())
        path += QLatin1Char(':') + serial;
    return path;
}

static bool parseHexId(const QString &text, quint16 *value)
{
    // At most four hex digits keep the number within 16 bits, so the cast below loses nothing.
    if (text.isEmpty() || text.size() > 4)
        return false;
    bool ok = false;
    const uint number = text.toUInt(&ok, 16);
    if (!ok)
        return false;
    *value = quint16(number);
    return true;
}

// After a failure *address may hold the fields read so far, such as the bus.
bool UsbAddress::parse(const QString &path, UsbAddress *address, QString *error)
{
    *address = UsbAddress();
    if (!isUsbPath(path)) {
        *error = QStringLiteral("not a usb: path");
        return false;
    }
    const QString rest = path.mid(4);
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    // A dash after a colon belongs to a serial, as in "usb:1234:5678:A-1", so that path is read as
    // ids.
    if (dash > 0 && (colon < 0 || dash < colon)) {
        // usb:B-P.P...
        bool ok = false;
        address->bus = rest.left(dash).toInt(&ok);
        if (!ok || address->bus < 0 || address->bus > 255) {
            *error = QStringLiteral("bad bus number in %1").arg(path);
            return false;
        }
        // Splitting empty text yields one empty part, so "usb:1-" fails as a bad port instead of
        // passing with no ports.
        const QStringList ports = rest.mid(dash + 1).split(QLatin1Char('.'));
        if (ports.size() > 7) {
            *error = QStringLiteral("more than seven ports in %1").arg(path);
            return false;
        }
        for (const QString &port : ports) {
            const int number = port.toInt(&ok);
            if (!ok || number < 1 || number > 255) {
                *error = QStringLiteral("bad port number in %1").arg(path);
                return false;
            }
            address->ports << number;
        }
        return true;
    }
    // usb:VVVV:PPPP[:SERIAL]; the serial is the rest, colons and all.
    const QStringList parts = rest.split(QLatin1Char(':'));
    if (parts.size() < 2 || !parseHexId(parts.at(0), &address->vendorId)
        || !parseHexId(parts.at(1), &address->productId)) {
        *error = QStringLiteral("expected usb:VVVV:PPPP[:SERIAL] or usb:BUS-PORT.PORT, not %1").arg(path);
        return false;
    }
    address->byId = true;
    if (parts.size() > 2)
        address->serial = parts.mid(2).join(QLatin1Char(':'));
    return true;
}

} // namespace zrusb
