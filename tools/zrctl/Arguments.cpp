#include "Arguments.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

QString LinkTarget::describe() const
{
    if (kind == Usb)
        return path;
    const QString shownHost = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shownHost).arg(port);
}

QString LinkTarget::option() const
{
    return kind == Usb ? QStringLiteral("--usb %1").arg(path)
                       : QStringLiteral("--tcp %1").arg(describe());
}

QString usageText()
{
    return QStringLiteral(
        "usage: zrctl (--tcp HOST[:PORT] | --usb PATH) COMMAND [ARGUMENTS]\n"
        "       zrctl doctor (--tcp HOST[:PORT] | --usb PATH)\n"
        "\n"
        "commands:\n"
        "  info                       the cutter's model, numbers and firmware\n"
        "  list                       user and system settings with their values\n"
        "  get KEY...                 read settings\n"
        "  set KEY=VALUE...           write settings (display units) and read them back\n"
        "  job FILE [--copies N] [--qr]  cut an HPGL job and follow its progress\n"
        "  pause | resume | stop      control the running job\n"
        "  jog (x|y) (+|-)            move the head one step\n"
        "  doctor                     find out why a link does not come up\n"
        "\n"
        "options:\n"
        "  --tcp HOST[:PORT]   the cutter on the network (port 9100 when left out)\n"
        "  --usb PATH          the cutter's device node, e.g. /dev/ttyACM0\n"
        "  --plugin PATH       the driver plug-in (default: ZR_PLUGIN_FILE, else\n"
        "                      ZR-VLT6150MAXCam.so beside zrctl)\n"
        "  --timeout SECONDS   wait this long for the link and each answer (default 5)\n"
        "  --stall SECONDS     a job whose cutter reports nothing this long has stopped\n"
        "                      (default 30)\n"
        "  --copies N          copies of the job (default 1)\n"
        "  --qr                cut the job as a QR-code job\n");
}

bool parseTcpTarget(const QString &text, LinkTarget *target, QString *error)
{
    QString host = text;
    QString portText;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0) {
            *error = QStringLiteral("bad address %1: missing ']'").arg(text);
            return false;
        }
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) {
                *error = QStringLiteral("bad address %1").arg(text);
                return false;
            }
            portText = rest.mid(1);
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        // More than one ':' is a bare IPv6 address without a port.
        host = text.section(QLatin1Char(':'), 0, 0);
        portText = text.section(QLatin1Char(':'), 1);
    }
    if (host.isEmpty()) {
        *error = QStringLiteral("bad address %1: no host").arg(text);
        return false;
    }
    target->kind = LinkTarget::Tcp;
    target->host = host;
    if (!portText.isNull()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port == 0 || port > 65535) {
            *error = QStringLiteral("bad port %1: give a number from 1 to 65535").arg(portText);
            return false;
        }
        target->port = quint16(port);
    }
    return true;
}

static bool takeValue(const QStringList &args, int *i, QString *value, QString *error)
{
    const QString &arg = args.at(*i);
    const int eq = arg.indexOf(QLatin1Char('='));
    if (arg.startsWith(QLatin1String("--")) && eq > 0) {
        *value = arg.mid(eq + 1);
        return true;
    }
    if (*i + 1 >= args.size()) {
        *error = QStringLiteral("%1 needs a value").arg(arg);
        return false;
    }
    *value = args.at(++*i);
    return true;
}

static bool positiveNumber(const QString &option, const QString &text, int limit, int *out,
                           QString *error)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1 || n > limit) {
        *error = QStringLiteral("%1 takes a whole number from 1 to %2, not '%3'")
                     .arg(option).arg(limit).arg(text);
        return false;
    }
    *out = n;
    return true;
}

bool parseArguments(const QStringList &args, Invocation *inv, QString *error)
{
    inv->pluginFile = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ZR_PLUGIN_FILE"));
    if (inv->pluginFile.isEmpty())
        inv->pluginFile = QCoreApplication::applicationDirPath() + QStringLiteral("/ZR-VLT6150MAXCam.so");

    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        QString value;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            inv->help = true;
        } else if (name == QLatin1String("--tcp") || name == QLatin1String("--usb")) {
            if (inv->link.kind != LinkTarget::None) {
                *error = QStringLiteral("give either --tcp or --usb, once");
                return false;
            }
            if (!takeValue(args, &i, &value, error))
                return false;
            if (name == QLatin1String("--tcp")) {
                if (!parseTcpTarget(value, &inv->link, error))
                    return false;
            } else {
                inv->link.kind = LinkTarget::Usb;
                inv->link.path = value;
            }
        } else if (name == QLatin1String("--plugin")) {
            if (!takeValue(args, &i, &inv->pluginFile, error))
                return false;
        } else if (name == QLatin1String("--timeout") || name == QLatin1String("--stall")) {
            int seconds = 0;
            if (!takeValue(args, &i, &value, error) || !positiveNumber(name, value, 3600, &seconds, error))
                return false;
            (name == QLatin1String("--timeout") ? inv->timeoutMs : inv->stallMs) = seconds * 1000;
        } else if (name == QLatin1String("--copies")) {
            if (!takeValue(args, &i, &value, error) || !positiveNumber(name, value, 9999, &inv->copies, error))
                return false;
        } else if (arg == QLatin1String("--qr")) {
            inv->qr = true;
        } else if (arg.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return false;
        } else {
            // "-" is a jog direction, and values may be negative: only "--" starts an option.
            positional << arg;
        }
    }
    if (inv->help)
        return true;
    if (positional.isEmpty()) {
        *error = QStringLiteral("no command given");
        return false;
    }
    inv->command = positional.takeFirst();
    inv->arguments = positional;
    if (inv->link.kind == LinkTarget::None) {
        *error = QStringLiteral("say which cutter: --tcp HOST[:PORT] or --usb PATH");
        return false;
    }
    return true;
}
