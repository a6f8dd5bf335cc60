// zrctl: drives a cutter from the command line through the driver plug-in
// and the host library.
#include <QCoreApplication>
#include <QLoggingCategory>

#include "CommandTable.h"
#include "ExitCode.h"
#include "Options.h"
#include "Output.h"
#include "ZRDeviceVersion.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zrctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZRDEVICE_VERSION));

    Invocation invocation;
    UsageError error;
    if (!parseCommandLine(app.arguments(), &invocation, &error))
        return usageError(error.message, error.synopsis);

    // The diagnostics of the driver, the host library and the cloud client
    // are for developers. Rules, not a message handler: warnings still show,
    // and QT_LOGGING_RULES still overrides these.
    QLoggingCategory::setFilterRules(invocation.verbose ? QStringLiteral("zr.*.debug=true\nzr.*.info=true")
                                                        : QStringLiteral("zr.*.debug=false\nzr.*.info=false"));

    const int code = invocation.command->run(invocation);
    out().flush();
    err().flush();
    return code;
}
