// devices: the USB and serial devices a cutter may be on, as the USB
// library's discovery finds them.
#include <QJsonObject>

#include "Commands.h"
#include "ExitCode.h"
#include "Options.h"
#include "Output.h"
#include "UsbChannel.h"

namespace {

// These words are the values of "kind" in the JSON output, so scripts may depend on them. The
// switch has no default, which lets a compiler warn when a new kind is added; a value outside the
// enum gives an empty string.
QString kindName(UsbChannel::Kind kind)
{
    switch (kind) {
    case UsbChannel::Libusb:
        return QStringLiteral("usb");
    case UsbChannel::SerialTty:
        return QStringLiteral("serial");
    case UsbChannel::Printer:
        return QStringLiteral("printer");
    }
    return QString();
}

// Pads to four lower-case hex digits, so 0x1a becomes "001a" and 0x1209 stays "1209".
QString hex4(quint16 id)
{
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

} // namespace

int runDevices(const Invocation &inv)
{
    const QList<UsbChannel::Candidate> candidates = UsbChannel::candidates();
    for (const UsbChannel::Candidate &candidate : candidates) {
        if (inv.json) {
            QJsonObject line{{QStringLiteral("path"), candidate.path},
                             {QStringLiteral("description"), candidate.description},
                             {QStringLiteral("kind"), kindName(candidate.kind)},
                             {QStringLiteral("accessible"), candidate.accessible}};
            // The ids are left out only when both are zero; if just one is, both are written and
            // the zero one reads "0000".
            if (candidate.vendorId || candidate.productId) {
                line.insert(QStringLiteral("vendor"), hex4(candidate.vendorId));
                line.insert(QStringLiteral("product"), hex4(candidate.productId));
            }
            if (!candidate.serial.isEmpty())
                line.insert(QStringLiteral("serial"), candidate.serial);
            if (!candidate.accessible)
                line.insert(QStringLiteral("problem"), candidate.accessProblem);
            printJson(line);
            continue;
        }
        // The field width applies to each item written after it, so it is set back to 0 before the
        // space and the description. A path longer than 28 characters is not cut and pushes the
        // description to the right.
        out() << qSetFieldWidth(28) << Qt::left << candidate.path << qSetFieldWidth(0) << " " << candidate.description;
        // The problem goes on a line of its own, indented by 29 columns: 28 for the path field and
        // one for the space, so it starts under the description.
        if (!candidate.accessible)
            out() << "\n" << QString(29, QLatin1Char(' ')) << "cannot be opened: " << candidate.accessProblem
                  << " (zrctl doctor --usb " << candidate.path << " says how to fix it)";
        out() << "\n";
    }
    out().flush();
    // Finding nothing is not an error: the status stays ExitOk and the note goes to standard
    // error. With JSON the absence of objects says it.
    if (candidates.isEmpty() && !inv.json) {
        err() << "zrctl: no USB or serial device that may be a cutter is plugged in\n";
        err().flush();
    }
    return ExitOk;
}
