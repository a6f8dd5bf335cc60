/*
 * Wraps standard output and standard error in two shared text streams, and sends each problem
 * message to the second one, handing back an exit status for the caller to return.
 */
#include "Output.h"

#include <QJsonDocument>

#include "ExitCode.h"

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int fail(int exitCode, const QString &message)
{
    // Results go out first, so they come before the message when both streams share a terminal.
    out().flush();
    err() << "zrctl: " << message << "\n";
    err().flush();
    return exitCode;
}

int usageError(const QString &message, const QString &synopsis)
{
    out().flush();
    err() << "zrctl: " << message << "\n";
    if (!synopsis.isEmpty())
        err() << "usage: " << synopsis << "\n";
    err() << "zrctl --help shows every command and option\n";
    err().flush();
    return ExitUsage;
}

int inputError(const QString &message)
{
    return fail(ExitUsage, message);
}

void printJson(const QJsonObject &object)
{
    out() << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) << "\n";
    out().flush();
}
