#pragma once

#include <QString>
#include <QStringList>

// Exit status of zrctl: scripts tell a refused command from a failed link
// and from a job that did not finish.
enum ExitCode {
    ExitOk = 0,
    ExitFailure = 1,     // the cutter refused or disagreed, or doctor found a fault
    ExitUsage = 2,       // bad input: nothing was sent
    ExitLink = 3,        // the link did not come up or was lost
    ExitJobStopped = 4,  // a job ended before 100 percent
    ExitInterrupted = 130
};

// Which channel to talk over, as given on the command line.
struct LinkTarget
{
    enum Kind { None, Tcp, Usb };
    Kind kind = None;
    QString host;
    quint16 port = 9100;
    QString path;

    // "127.0.0.1:9100" or "/dev/ttyACM0", for messages.
    QString describe() const;
    // The matching command-line option, for advice ("--tcp 127.0.0.1:9100").
    QString option() const;
};

// Where the cloud service is and how this cutter is known there. The token
// is not here: it comes from ZR_CLOUD_TOKEN or from the file named here, and
// is read only when the cloud client is set up.
struct CloudOptions
{
    QString api;       // base address of the HTTP resources
    QString ws;        // base address of the WebSocket channels; derived from api when empty
    QString code;      // the device code the cutter is registered under
    QString tokenFile; // file holding the bearer token
    int timeoutMs = 5000;

    bool enabled() const { return !code.isEmpty(); }
};

struct Invocation
{
    LinkTarget link;
    QString pluginFile;
    int timeoutMs = 5000;
    int stallMs = 30000;
    QString command;
    QStringList arguments;
    int copies = 1;
    bool qr = false;
    bool help = false;
    CloudOptions cloud;
};

// Parses the command line (without the program name). On failure returns
// false and leaves a message for the user in *error.
bool parseArguments(const QStringList &args, Invocation *invocation, QString *error);

// Splits "HOST[:PORT]", "[v6]:PORT" or a bare IPv6 address.
bool parseTcpTarget(const QString &text, LinkTarget *target, QString *error);

QString usageText();
