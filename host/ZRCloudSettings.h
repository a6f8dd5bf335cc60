#pragma once

#include <QCoreApplication>
#include <QString>

#include "ZRHostGlobal.h"

class QCommandLineParser;

// Where a host registers the cutter in the cloud: the HTTP base address,
// the base address of the WebSocket channels (the device code follows it
// directly), the code the cutter is known by, the file that holds the
// bearer token (empty: the token comes from ZR_CLOUD_TOKEN, if set), and
// the time one request may take.
//
// Token rules: the token never comes from the command line; a token file
// must be a regular file that only its owner may read or write (a FIFO, a
// device or a folder is refused without being opened for a blocking read),
// holding one line. Messages name the file, never what it holds.
struct ZRHOST_EXPORT ZRCloudSettings
{
    Q_DECLARE_TR_FUNCTIONS(ZRCloudSettings)
public:
    QString api;
    QString ws;
    QString code;
    QString tokenFile;
    int timeoutMs = 5000;

    // Nothing entered: the host leaves the cloud alone.
    bool isEmpty() const { return api.isEmpty() && ws.isEmpty() && code.isEmpty(); }
    // Empty when the settings can be used; otherwise what is wrong. An empty
    // WebSocket address is allowed: see effectiveWs().
    QString problem() const;
    // The same checks one field at a time; an empty field passes.
    QString apiProblem() const;
    QString wsProblem() const;
    QString codeProblem() const;
    // The WebSocket address given, or one made from the HTTP address (http
    // gives ws, https gives wss) ending in "/".
    QString effectiveWs() const;

    // The bearer token under the rules above: from tokenFile when one is
    // named, else from ZR_CLOUD_TOKEN, else none (true with an empty token).
    bool readToken(QString *token, QString *error) const;
    static bool readToken(const QString &tokenFile, QString *token, QString *error);

    // The options --cloud-api, --cloud-ws, --cloud-code, --cloud-token-file
    // and --cloud-timeout (seconds or milliseconds as "MS"), and a hidden
    // --cloud-token that is only there to be refused.
    static void addOptions(QCommandLineParser &parser);
    // The settings from a parser that has seen the arguments; false with
    // `error` set when they are unusable or a token was put on the command
    // line. Missing settings pass (a window may still ask for them).
    static bool fromParser(const QCommandLineParser &parser, ZRCloudSettings *settings, QString *error);
};
