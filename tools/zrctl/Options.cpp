/*
 * Turns the command line into an Invocation, or into a UsageError that says what to correct.
 * Options are read and range-checked first, then the command is looked up in the command table,
 * and its entry decides how many arguments it takes and whether it needs a cutter or accepts cloud
 * options. Checks stop at the first problem. LinkTarget also does the reverse and writes a target
 * back as text for messages.
 */
#include "Options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdlib>

#include "CommandTable.h"

// An IPv6 address gets brackets so that its own colons cannot be mistaken for the one before the
// port: host ::1 with port 9100 becomes [::1]:9100.
QString LinkTarget::describe() const
{
    if (kind == Usb)
        return path;
    const QString shownHost = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shownHost).arg(port);
}

// Writes the target the way it is typed on the command line, so a message can quote it as a ready
// option.
QString LinkTarget::option() const
{
    return kind == Usb ? QStringLiteral("--usb %1").arg(path) : QStringLiteral("--tcp %1").arg(describe());
}

// Accepts HOST, HOST:PORT, a bare IPv6 address, [ADDRESS] and [ADDRESS]:PORT. Without a port,
// target->port keeps the value it had. On false, error is set and the target must not be used,
// since a bad port is found only after the kind and host are stored.
bool parseTcpTarget(const QString &text, LinkTarget *target, QString *error)
{
    QString host = text;
    QString portText;
    bool hasPort = false;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0) {
            *error = QStringLiteral("--tcp %1: missing ']'").arg(text);
            return false;
        }
        // For "[::1]:9100" the bracket closes at index 4, so the host is the three characters
        // "::1" and the rest is ":9100".
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) {
                *error = QStringLiteral("--tcp %1: give [ADDRESS]:PORT").arg(text);
                return false;
            }
            hasPort = true;
            portText = rest.mid(1);
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        // More than one ':' is a bare IPv6 address without a port.
        host = text.section(QLatin1Char(':'), 0, 0);
        portText = text.section(QLatin1Char(':'), 1);
        hasPort = true;
    }
    if (host.isEmpty()) {
        *error = QStringLiteral("--tcp %1: no host").arg(text);
        return false;
    }
    target->kind = LinkTarget::Tcp;
    target->host = host;
    if (hasPort) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        // A trailing colon, as in "host:", arrives here with an empty port text and is refused,
        // which is why the message mentions leaving out the colon.
        if (!ok || port == 0 || port > 65535) {
            *error = QStringLiteral("--tcp %1: the port '%2' is not a number from 1 to 65535 "
                                    "(leave out ':' for port %3)")
                         .arg(text, portText)
                         .arg(ZRProtocol::DefaultTcpPort);
            return false;
        }
        target->port = quint16(port);
    }
    return true;
}

namespace {

// Writes the result only on success, so a refused value leaves the caller's default in place. Both
// bounds are included.
bool wholeNumber(const QString &option, const QString &text, int low, int high, int *out, QString *error)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    // The user's text is filled in last, so a percent sign and digit typed there are not taken for
    // another placeholder.
    if (!ok || n < low || n > high) {
        *error = QStringLiteral("--%1 takes a whole number from %2 to %3, not '%4'").arg(option).arg(low).arg(high).arg(text);
        return false;
    }
    *out = n;
    return true;
}

} // namespace

// Fills inv as it goes, so after false it may be half filled and only error is meant for use. On
// --help and --version it does not return.
bool parseCommandLine(const QStringList &arguments, Invocation *inv, UsageError *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Drives a cutter through its driver plug-in.\n\n") + commandHelp());
    // A single dash before a word then means the long option: -json is read as --json and not as
    // four one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption tcp(QStringLiteral("tcp"),
                                 QStringLiteral("The cutter on the network (port %1 when left out).").arg(ZRProtocol::DefaultTcpPort),
                                 QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption usb(QStringLiteral("usb"),
                                 QStringLiteral("The cutter on USB: a device node such as /dev/ttyACM0, or usb:VID:PID[:SERIAL] "
                                                "(zrctl devices lists them)."),
                                 QStringLiteral("PATH"));
    const QCommandLineOption plugin(QStringLiteral("plugin"),
                                    QStringLiteral("The driver plug-in file (default: ZR_PLUGIN, else beside zrctl, "
                                                   "else the installed lib folder)."),
                                    QStringLiteral("PATH"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Wait this long for the link and for each answer (default 5)."),
                                     QStringLiteral("SECONDS"));
    const QCommandLineOption stall(QStringLiteral("stall"),
                                   QStringLiteral("A job the cutter says it is cutting but reports nothing about for this "
                                                  "long has stopped; a paused job waits however long (default 30)."),
                                   QStringLiteral("SECONDS"));
    const QCommandLineOption copies(QStringLiteral("copies"), QStringLiteral("Copies of the job (default 1)."),
                                    QStringLiteral("N"));
    const QCommandLineOption qr(QStringLiteral("qr"), QStringLiteral("Cut the job as a QR-code job."));
    const QCommandLineOption ignoreWorkArea(QStringLiteral("ignore-work-area"),
                                            QStringLiteral("Send a job even when it does not fit the cutter's work area."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("One JSON object per line (info, list, get, set, job, devices)."));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Show the driver's diagnostics (as ZRCTL_DEBUG=1 does)."));
    parser.addOptions({tcp, usb, plugin, timeout, stall, copies, qr, ignoreWorkArea, json, verbose});
    ZRCloudSettings::addOptions(parser);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("One of the commands above."),
                                 QStringLiteral("COMMAND [ARGUMENTS]"));

    // parse reports errors to the caller, where process would print them and exit by itself, so
    // the program keeps control of its exit status. In return, help and version must be handled by
    // hand below.
    if (!parser.parse(arguments)) {
        // Only the option's name: a value after "=" may be something secret.
        const QStringList unknown = parser.unknownOptionNames();
        error->message = unknown.isEmpty() ? parser.errorText()
                                           : QStringLiteral("unknown option %1%2")
                                                 .arg(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                                                      unknown.first());
        return false;
    }
    // Showing help or the version ends the process, so both work without a command or a cutter.
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();

    QString message;
    // Always returns false, so each check can store its message and leave in one statement. The
    // synopsis is filled only once the command is known.
    auto usage = [&](const QString &text, const Command *command = nullptr) {
        error->message = text;
        error->synopsis = command ? command->synopsis() : QString();
        return false;
    };

    if (parser.isSet(tcp) && parser.isSet(usb))
        return usage(QStringLiteral("give either --tcp or --usb, not both"));
    // The parser accepts a repeated option and value() would quietly return the last one, so a
    // second cutter is refused here.
    if (parser.values(tcp).size() > 1 || parser.values(usb).size() > 1)
        return usage(QStringLiteral("give one cutter: --tcp or --usb once"));
    if (parser.isSet(tcp) && !parseTcpTarget(parser.value(tcp), &inv->link, &message))
        return usage(message);
    if (parser.isSet(usb)) {
        // An empty path can still get past the parser, for example as "--usb=".
        if (parser.value(usb).isEmpty())
            return usage(QStringLiteral("--usb takes a device path"));
        inv->link.kind = LinkTarget::Usb;
        inv->link.path = parser.value(usb);
    }
    inv->pluginHint = parser.value(plugin);
    int seconds = 0;
    if (parser.isSet(timeout)) {
        if (!wholeNumber(QStringLiteral("timeout"), parser.value(timeout), 1, 3600, &seconds, &message))
            return usage(message);
        // The 3600 second limit also keeps the product small: 3,600,000 ms fits easily in an int.
        inv->timeoutMs = seconds * 1000;
    }
    if (parser.isSet(stall)) {
        if (!wholeNumber(QStringLiteral("stall"), parser.value(stall), 1, 3600, &seconds, &message))
            return usage(message);
        inv->stallMs = seconds * 1000;
    }
    if (parser.isSet(copies) && !wholeNumber(QStringLiteral("copies"), parser.value(copies), 1, 9999, &inv->copies, &message))
        return usage(message);
    inv->qr = parser.isSet(qr);
    inv->ignoreWorkArea = parser.isSet(ignoreWorkArea);
    inv->json = parser.isSet(json);
    // ZRCTL_DEBUG counts only as a non-zero number: unset, 0 or a word leaves the diagnostics off.
    inv->verbose = parser.isSet(verbose) || qEnvironmentVariableIntValue("ZRCTL_DEBUG") != 0;

    if (!ZRCloudSettings::fromParser(parser, &inv->cloud, &message))
        return usage(message);
    if (!inv->cloud.isEmpty() && !inv->cloud.problem().isEmpty())
        return usage(inv->cloud.problem());

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usage(QStringLiteral("no command given"));
    // Takes the command name off the list, so what remains are the command's own arguments and the
    // count below does not include it.
    const QString name = positional.takeFirst();
    inv->command = findCommand(name);
    if (!inv->command)
        return usage(QStringLiteral("unknown command '%1'").arg(name));
    const Command *command = inv->command;
    inv->arguments = positional;
    const int count = int(positional.size());
    // A negative maxArguments means there is no upper limit.
    if (count < command->minArguments || (command->maxArguments >= 0 && count > command->maxArguments)) {
        // The inner arg puts "%1" back in place of itself, so every variant still has one gap,
        // which the name fills below. "%1 takes %2" with the arguments text N becomes "%1 takes
        // N".
        const QString what = command->maxArguments == 0 ? QStringLiteral("%1 takes no arguments")
                             : command->minArguments == command->maxArguments
                                 ? QStringLiteral("%1 takes %2").arg(QStringLiteral("%1"), QLatin1String(command->arguments))
                                 : QStringLiteral("%1 needs %2").arg(QStringLiteral("%1"), QLatin1String(command->arguments));
        return usage(what.arg(name), command);
    }
    // Comes after the argument count, so a wrongly typed command is explained before a cutter is
    // asked for.
    if (command->needsCutter && inv->link.kind == LinkTarget::None)
        return usage(QStringLiteral("%1 needs a cutter: --tcp HOST[:PORT] or --usb PATH").arg(name), command);
    if (!inv->cloud.isEmpty() && !command->cloud) {
        // The names are collected from the command table, so the message stays right when another
        // command gains cloud support.
        QStringList takers;
        for (const Command &other : commandTable())
            if (other.cloud)
                takers << QLatin1String(other.name);
        return usage(QStringLiteral("the cloud options belong to %1").arg(takers.join(QLatin1String(" and "))), command);
    }
    // Tests whether --copies was given, not its value, so even "--copies 1" is refused with
    // another command instead of being ignored.
    if ((inv->qr || parser.isSet(copies) || inv->ignoreWorkArea) && name != QLatin1String("job"))
        return usage(QStringLiteral("--copies, --qr and --ignore-work-area belong to job"), command);
    return true;
}
