// zrctl: drives a cutter from the command line through the driver plug-in.
#include <QCoreApplication>
#include <QTextStream>

#include "Arguments.h"
#include "Commands.h"
#include "Doctor.h"

// The driver's diagnostics are for developers; a user sees them with ZRCTL_DEBUG=1.
static void quietDebug(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    static const bool verbose = qEnvironmentVariableIntValue("ZRCTL_DEBUG") != 0;
    if ((type == QtDebugMsg || type == QtInfoMsg) && !verbose)
        return;
    QTextStream(stderr) << qFormatLogMessage(type, context, text) << "\n";
}

int main(int argc, char *argv[])
{
    qInstallMessageHandler(quietDebug);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zrctl"));

    Invocation invocation;
    QString error;
    if (!parseArguments(app.arguments().mid(1), &invocation, &error)) {
        QTextStream(stderr) << "zrctl: " << error << "\n\n" << usageText();
        return ExitUsage;
    }
    if (invocation.help) {
        QTextStream(stdout) << usageText();
        return ExitOk;
    }
    if (invocation.command == QLatin1String("doctor")) {
        if (!invocation.arguments.isEmpty()) {
            QTextStream(stderr) << "zrctl: doctor takes no arguments\n";
            return ExitUsage;
        }
        return runDoctor(invocation);
    }
    return runCommand(invocation);
}
