#pragma once

#include <QList>
#include <QString>

struct Invocation;

// One command of zrctl: its name and synopsis for the help and for usage
// errors, how many arguments it takes, whether it needs a cutter named with
// --tcp or --usb, whether it takes the cloud options, and the function that runs it (returning the exit status).
struct Command
{
    const char *name;
    const char *arguments;   // "KEY...", "FILE [--copies N] [--qr]"
    const char *summary;
    int minArguments;
    int maxArguments;        // -1: any number
    bool needsCutter;
    bool cloud;              // registers the cutter when the cloud options are given
    int (*run)(const Invocation &);

    QString synopsis() const;
};

// Every command, in the order of the help text.
const QList<Command> &commandTable();
const Command *findCommand(const QString &name);
// The commands' part of --help.
QString commandHelp();
