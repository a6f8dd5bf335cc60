/*
 * Turns zrctl's argument list into an Invocation, and network addresses into a LinkTarget and back
 * into text. parseArguments walks the list once, picks out options wherever they stand, before or
 * after the command, and keeps the rest as the command and its arguments. Checks that depend on
 * several options, such as the cloud settings, run after the walk, so the order of options does
 * not matter. The parsing helpers return false with a message in *error at the first problem; the
 * Invocation may then be half filled and is of use only after a true result.
 */
#include "Arguments.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QUrl>

QString LinkTarget::describe() const
{
    if (kind == Usb)
        return path;
    // A host containing a colon is an IPv6 address and needs brackets to set it apart from the
    // port: ::1 with port 9100 gives [::1]:9100, a form parseTcpTarget reads back.
    const QString shownHost = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shownHost).arg(port);
}

// Gives the link as it would be typed for zrctl, so that a message can quote it as part of a
// command.
QString LinkTarget::option() const
{
    return kind == Usb ? QStringLiteral("--usb %1").arg(path)
                       : QStringLiteral("--tcp %1").arg(describe());
}

// The defaults named here are plain text and not taken from the variables that hold them, so a
// changed default has to be changed here as well.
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
        "  --qr                cut the job as a QR-code job\n"
        "\n"
        "cloud (the cutter is registered and reports its jobs when --cloud-code and\n"
        "--cloud-api are given):\n"
        "  --cloud-api URL         base address of the cloud's HTTP resources\n"
        "  --cloud-ws URL          base address of its WebSocket channels; the device code\n"
        "                          follows it directly (default: --cloud-api as ws:// or wss://)\n"
        "  --cloud-code CODE       the device code the cutter is known by in the cloud\n"
        "  --cloud-timeout MS      give up on a cloud request after MS milliseconds (default 5000)\n"
        "  --cloud-token-file PATH read the bearer token from PATH (readable by its owner only);\n"
        "                          otherwise it comes from ZR_CLOUD_TOKEN, if set\n");
}

// Accepts a name or IPv4 address with or without a port, a bare IPv6 address, and a bracketed one
// with or without a port. Without a port the target keeps the one it came with. A bad port is
// found only after the kind and host are stored, so the target is not to be used after false.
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
        // For [fe80::1]:9100 the closing bracket is at index 8, so the seven characters from index
        // 1 are the host and ":9100" is left as the rest. Only a colon may follow the bracket.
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
    // Null, as opposed to empty, means that no port was split off. For "[::1]:" the text is empty
    // but not null, so it is refused as a bad port instead of falling back to the default.
    if (!portText.isNull()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        // The range is checked on the wider type: cast to quint16 unchecked, 65536 would become 0.
        if (!ok || port == 0 || port > 65535) {
            *error = QStringLiteral("bad port %1: give a number from 1 to 65535").arg(portText);
            return false;
        }
        target->port = quint16(port);
    }
    return true;
}

// Reads the value of the option at *i in either spelling. "--copies=3" gives "3" and leaves the
// index alone; "--copies 3" takes the next argument and moves the index onto it, so the caller's
// loop does not see it again. The next argument is taken whatever it looks like, even if it starts
// with "--".
static bool takeValue(const QStringList &args, int *i, QString *value, QString *error)
{
    const QString &arg = args.at(*i);
    const int eq = arg.indexOf(QLatin1Char('='));
    // The first "=" ends the name, so a value may contain more of them, as a URL with a query
    // does.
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

// Accepts 1 to limit and leaves *out unchanged on failure, so the default stays in place. Digits
// too long for an int fail in toInt and get the same message.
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

// http://host:port/path/ gives ws://host:port/path/ (https gives wss).
static QString derivedWsBase(const QUrl &api)
{
    QUrl ws = api;
    // The address has already passed checkUrl, so a scheme other than https can only be http.
    ws.setScheme(api.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    // The device code is appended directly to this base: with the path /api and the code C1, the
    // slash makes it /api/C1 and not /apiC1. An empty path becomes a single slash.
    if (!ws.path().endsWith(QLatin1Char('/')))
        ws.setPath(ws.path() + QLatin1Char('/'));
    return ws.toString();
}

// Strict mode refuses a malformed address instead of repairing it. The host is tested separately
// because QUrl counts an address without one as valid. QUrl lower-cases the scheme, so capitals in
// it are accepted.
static bool checkUrl(const QString &option, const QString &text, const QStringList &schemes, QString *error)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !schemes.contains(url.scheme())) {
        *error = QStringLiteral("%1 takes a %2 address, not '%3'")
                     .arg(option, schemes.join(QLatin1String(" or ")), text);
        return false;
    }
    return true;
}

// The code becomes part of the channel's address, so it stays one path segment.
static bool checkDeviceCode(const QString &code, QString *error)
{
    // Only printable ASCII without spaces passes. A slash would start another path segment, a
    // question mark the query, a hash the fragment and a percent sign an escape. "ZR-01" is
    // accepted, "ZR/01" is not.
    bool ok = !code.isEmpty();
    for (const QChar c : code)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || QStringLiteral("/?#%\\").contains(c))
            ok = false;
    if (!ok)
        *error = QStringLiteral("--cloud-code takes letters, digits and punctuation other than / ? # %, not '%1'").arg(code);
    return ok;
}

// Needs all options to have been read, and completes the settings as well as checking them: the
// WebSocket base is filled in when none was given.
static bool checkCloud(Invocation *inv, QString *error)
{
    CloudOptions &cloud = inv->cloud;
    // A cloud timeout alone does not ask for the cloud, so it is left out of this test. A token
    // file alone does, and then fails below for want of a code and an address.
    const bool any = !cloud.api.isEmpty() || !cloud.ws.isEmpty() || !cloud.code.isEmpty() || !cloud.tokenFile.isEmpty();
    if (!any)
        return true;
    if (cloud.code.isEmpty() || cloud.api.isEmpty()) {
        *error = QStringLiteral("the cloud needs both --cloud-code and --cloud-api");
        return false;
    }
    if (!checkUrl(QStringLiteral("--cloud-api"), cloud.api, {QStringLiteral("http"), QStringLiteral("https")}, error))
        return false;
    // Comes after the check of the API address, because the derived base takes its scheme, host
    // and port from it.
    if (cloud.ws.isEmpty())
        cloud.ws = derivedWsBase(QUrl(cloud.api));
    else if (!checkUrl(QStringLiteral("--cloud-ws"), cloud.ws, {QStringLiteral("ws"), QStringLiteral("wss")}, error))
        return false;
    return checkDeviceCode(cloud.code, error);
}

bool parseArguments(const QStringList &args, Invocation *inv, QString *error)
{
    // Sets the default before the walk, so that --plugin can replace it. An empty environment
    // variable counts as unset.
    inv->pluginFile = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ZR_PLUGIN_FILE"));
    if (inv->pluginFile.isEmpty())
        inv->pluginFile = QCoreApplication::applicationDirPath() + QStringLiteral("/ZR-VLT6150MAXCam.so");

    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // The part before "=", so that "--copies=3" and "--copies 3" reach the same branch. An
        // argument without "=" is its own name.
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        QString value;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            // Help does not end the walk, so a bad option elsewhere on the line is still reported
            // as an error.
            inv->help = true;
        } else if (name == QLatin1String("--tcp") || name == QLatin1String("--usb")) {
            // The kind doubles as the mark that a link was given, which both branches below set;
            // this refuses the two options together as well as either one twice.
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
            // The limit of one hour also keeps the conversion in range: 3600 seconds are 3600000
            // milliseconds, which fits an int.
            if (!takeValue(args, &i, &value, error) || !positiveNumber(name, value, 3600, &seconds, error))
                return false;
            (name == QLatin1String("--timeout") ? inv->timeoutMs : inv->stallMs) = seconds * 1000;
        } else if (name == QLatin1String("--copies")) {
            if (!takeValue(args, &i, &value, error) || !positiveNumber(name, value, 9999, &inv->copies, error))
                return false;
        } else if (arg == QLatin1String("--qr")) {
            // Compared with the whole argument, since this option takes no value; "--qr=1" ends up
            // as an unknown option.
            inv->qr = true;
        } else if (name == QLatin1String("--cloud-api") || name == QLatin1String("--cloud-ws")
                   || name == QLatin1String("--cloud-code") || name == QLatin1String("--cloud-token-file")) {
            // The outer condition admits just four names, so the last alternative can only be the
            // token file. Given twice, the later value replaces the earlier one.
            QString &target = name == QLatin1String("--cloud-api")    ? inv->cloud.api
                              : name == QLatin1String("--cloud-ws")   ? inv->cloud.ws
                              : name == QLatin1String("--cloud-code") ? inv->cloud.code
                                                                      : inv->cloud.tokenFile;
            if (!takeValue(args, &i, &target, error))
                return false;
        } else if (name == QLatin1String("--cloud-timeout")) {
            if (!takeValue(args, &i, &value, error)
                || !positiveNumber(name, value, 600000, &inv->cloud.timeoutMs, error))
                return false;
        } else if (name == QLatin1String("--cloud-token")) {
            // Whatever follows is not repeated anywhere.
            *error = QStringLiteral("no token on the command line, where other users can see it: "
                                    "set ZR_CLOUD_TOKEN or give --cloud-token-file PATH");
            return false;
        } else if (arg.startsWith(QLatin1String("--"))) {
            // Only the name: a value after "=" may be something secret.
            *error = QStringLiteral("unknown option %1").arg(name);
            return false;
        } else {
            // "-" is a jog direction, and values may be negative: only "--" starts an option.
            positional << arg;
        }
    }
    // Leaves before the checks below, so that help works without a command, a link or complete
    // cloud settings.
    if (inv->help)
        return true;
    if (!checkCloud(inv, error))
        return false;
    if (positional.isEmpty()) {
        *error = QStringLiteral("no command given");
        return false;
    }
    // The name is not compared with the known commands here, nor are its arguments counted; that
    // is left to the caller.
    inv->command = positional.takeFirst();
    inv->arguments = positional;
    // Asked of every command, doctor included, and only after the command itself has been found.
    if (inv->link.kind == LinkTarget::None) {
        *error = QStringLiteral("say which cutter: --tcp HOST[:PORT] or --usb PATH");
        return false;
    }
    return true;
}
