#pragma once

#include <QCoreApplication>
#include <QString>

class QCommandLineParser;

// Where the host registers the cutter: the cloud's HTTP base address, the
// base address of its WebSocket channels (the device code follows it
// directly), the code the cutter is known by, the file holding the bearer
// token (empty: the token comes from ZR_CLOUD_TOKEN, if set) and the time a
// request may take.
struct CloudSettings
{
    Q_DECLARE_TR_FUNCTIONS(CloudSettings)
public:
    QString api;
    QString ws;
    QString code;
    QString tokenFile;
    int timeoutMs = 5000;

    // Nothing entered: the host leaves the cloud alone.
    bool isEmpty() const { return api.isEmpty() && ws.isEmpty() && code.isEmpty(); }
    // Empty when the settings can be used; otherwise what is wrong, for the
    // operator. An empty WebSocket address is allowed: see effectiveWs().
    QString problem() const;
    // The same checks one field at a time; an empty field passes.
    QString apiProblem() const;
    QString wsProblem() const;
    QString codeProblem() const;
    // The WebSocket address given, or one made from the HTTP address
    // (http gives ws, https gives wss), always ending in "/".
    QString effectiveWs() const;
};

// The command-line options --cloud-api, --cloud-ws, --cloud-code,
// --cloud-token-file and --cloud-timeout, and a hidden --cloud-token that is
// only there to be refused.
void addCloudOptions(QCommandLineParser &parser);
// The settings from a parser that has seen the arguments. False with `error`
// set when they are unusable or a token was put on the command line.
bool cloudSettingsFromParser(const QCommandLineParser &parser, CloudSettings *settings, QString *error);

// The bearer token: from `tokenFile` when one is named, else from
// ZR_CLOUD_TOKEN, else none (true with an empty token). A token file that
// group or others may read is refused. Errors name the file, never its content.
bool readCloudToken(const QString &tokenFile, QString *token, QString *error);
