#pragma once

#include <QJsonObject>
#include <QString>
#include <QTextStream>

struct Invocation;

// zrctl's two streams: results on standard output (text, or one JSON object
// per line with --json), problems on standard error, always as text.
QTextStream &out();
QTextStream &err();

// Prints "zrctl: message" on standard error and returns the exit status.
int fail(int exitCode, const QString &message);
// A usage error: the one thing that is wrong, the synopsis of the command
// it concerns, and where the whole usage is; returns ExitUsage.
int usageError(const QString &message, const QString &synopsis = QString());
// Bad input that is not a matter of the command line's form (a value, a
// key, a job file): the message alone; returns ExitUsage.
int inputError(const QString &message);
// One JSON object as one line of standard output.
void printJson(const QJsonObject &object);
