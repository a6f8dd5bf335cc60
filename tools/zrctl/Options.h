#pragma once

#include <QString>
#include <QStringList>

#include "ZRCloudSettings.h"
#include "ZRProtocol.h"

struct Command;

// Which channel to talk over, as given on the command line.
struct LinkTarget
{
    enum Kind { None, Tcp, Usb };
    Kind kind = None;
    QString host;
    quint16 port = ZRProtocol::DefaultTcpPort;
    QString path;

    // "127.0.0.1:9100" or "/dev/ttyACM0", for messages.
    QString describe() const;
    // The matching command-line option, for advice ("--tcp 127.0.0.1:9100").
    QString option() const;
};

// Everything the command line asked for, checked for form (not against the
// cutter's records, which only the driver knows).
struct Invocation
{
    const Command *command = nullptr;
    QStringList arguments;
    LinkTarget link;
    QString pluginHint; // --plugin, handed to the plug-in locator
    int timeoutMs = 5000;
    int stallMs = 30000;
    int copies = 1;
    bool qr = false;
    bool json = false;
    bool verbose = false;
    bool ignoreWorkArea = false;
    ZRCloudSettings cloud; // empty: no cloud link
};

// A command line that cannot be run: the one thing that is wrong, and the
// synopsis of the command it concerns (empty when it concerns no command).
struct UsageError
{
    QString message;
    QString synopsis;
};

// Parses the command line (with the program name first). Returns false and
// fills *error for a usage error. --help and --version print and exit here,
// as QCommandLineParser does.
bool parseCommandLine(const QStringList &arguments, Invocation *invocation, UsageError *error);

// Splits "HOST[:PORT]", "[v6]:PORT" or a bare IPv6 address. A ':' with
// nothing after it is an error, not the default port.
bool parseTcpTarget(const QString &text, LinkTarget *target, QString *error);
