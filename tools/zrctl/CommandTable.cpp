/*
 * Holds the one table of commands and builds the help and usage texts from it. A name is looked up
 * in the table, and the entry found supplies the argument limits and the function to run, so a
 * command added there appears in the lookup and in the help alike.
 */
#include "CommandTable.h"

#include "Commands.h"

QString Command::synopsis() const
{
    // The entry for get yields "zrctl (--tcp HOST[:PORT] | --usb PATH) get KEY..."; doctor, which
    // needs no cutter, carries its optional link in its own arguments text.
    QString text = QStringLiteral("zrctl ");
    if (needsCutter)
        text += QStringLiteral("(--tcp HOST[:PORT] | --usb PATH) ");
    text += QLatin1String(name);
    // Tests for an empty string, so an entry without arguments must hold "" and not a null
    // pointer.
    if (*arguments)
        text += QLatin1Char(' ') + QLatin1String(arguments);
    return text;
}

const QList<Command> &commandTable()
{
    static const QList<Command> table = {
        {"info", "", "the cutter's model, numbers and firmware", 0, 0, true, true, runInfo},
        {"list", "", "user and system settings with their values", 0, 0, true, false, runList},
        {"get", "KEY...", "read settings (keys in any case)", 1, -1, true, false, runGet},
        {"set", "KEY=VALUE...", "write settings in display units and read them back", 1, -1, true, false, runSet},
        {"job", "FILE [--copies N] [--qr] [--ignore-work-area]", "cut an HPGL job and follow its progress", 1, 1,
         true, true, runJob},
        {"pause", "", "pause the running job", 0, 0, true, false, runPause},
        {"resume", "", "resume the paused job", 0, 0, true, false, runResume},
        {"stop", "", "stop the running job", 0, 0, true, false, runStop},
        {"jog", "(x|y) (+|-)", "move the head one step", 2, 2, true, false, runJog},
        {"doctor", "[--tcp HOST[:PORT] | --usb PATH]",
         "find out why a link does not come up; without a cutter, check every device", 0, 0, false, false, runDoctor},
        {"devices", "", "list the USB and serial devices that may be cutters", 0, 0, false, false, runDevices},
    };
    return table;
}

// The match is exact and case-sensitive, and an unknown name gives null. A pointer returned stays
// valid, since the table is static and const.
const Command *findCommand(const QString &name)
{
    for (const Command &command : commandTable())
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

QString commandHelp()
{
    QString text = QStringLiteral("Commands:\n");
    for (const Command &command : commandTable()) {
        QString head = QLatin1String(command.name);
        if (*command.arguments)
            head += QLatin1Char(' ') + QLatin1String(command.arguments);
        text += QStringLiteral("  %1\n      %2\n").arg(head, QLatin1String(command.summary));
    }
    return text;
}
