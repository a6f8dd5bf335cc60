// zr-cloud-sim: the fake cloud service as a program, for trying a host or the
// driver against something that answers. Listens on 127.0.0.1 only.
//
// Commands on standard input, one a line:
//   send <code> <text>   send a text on a device's channel
//   close <code>         close a device's channel
//   requests             list the requests received so far
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

#include "CloudSimulator.h"

// Splits at the colons and joins everything after the second one again, so a rest that holds
// colons itself, such as a URL, survives. "put:device:503:2" gives PUT, "device" and "503:2". The
// path cannot hold a colon and is to be given without a leading slash, as it is compared with the
// recorded form.
static bool parseRoute(const QString &text, QByteArray &method, QString &path, QString &rest)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return false;
    method = parts.at(0).toUpper().toLatin1();
    path = parts.at(1);
    rest = parts.mid(2).join(QLatin1Char(':'));
    return true;
}

// Hands every value of a METHOD:path[:...] option to use(method, path, rest),
// which says whether the rest is well formed. The first value that is not
// stops the walk with the option's usage on standard error.
template <typename Use>
static bool forEachRoute(const QCommandLineParser &parser, const QCommandLineOption &option, Use use)
{
    // An option may be given several times. Values ahead of a malformed one have already been
    // applied, which does no harm because main then exits.
    for (const QString &value : parser.values(option)) {
        QByteArray method;
        QString path, rest;
        if (!parseRoute(value, method, path, rest) || !use(method, path, rest)) {
            // Name and usage come from the option itself, so this message and the help text cannot
            // drift apart.
            std::fprintf(stderr, "zr-cloud-sim: --%s wants %s\n", qPrintable(option.names().constFirst()),
                         qPrintable(option.valueName()));
            return false;
        }
    }
    return true;
}

// Sets up the token, the overrides and the devices before it listens, so no request can meet a
// half-configured simulator. The exit code is 2 for a malformed option value or an unreadable
// token file, and 1 when a port cannot be opened.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zr-cloud-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Fake cloud service for the cutter driver, on 127.0.0.1. The bearer token, when one is\n"
        "wanted, comes from the environment variable ZR_CLOUD_TOKEN or from --token-file."));
    parser.addHelpOption();
    const QCommandLineOption httpPort(QStringLiteral("http-port"), QStringLiteral("HTTP port (0: any free port)."), QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption wsPort(QStringLiteral("ws-port"), QStringLiteral("WebSocket port (0: any free port)."), QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Answer every request after this many milliseconds."), QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption fail(QStringLiteral("fail"), QStringLiteral("Answer METHOD:path with STATUS, TIMES times (all when left out)."), QStringLiteral("METHOD:path:STATUS[:TIMES]"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Leave METHOD:path unanswered, TIMES times (all when left out)."), QStringLiteral("METHOD:path[:TIMES]"));
    const QCommandLineOption device(QStringLiteral("device"), QStringLiteral("A device the cloud already knows."), QStringLiteral("code=id"));
    const QCommandLineOption tokenFile(QStringLiteral("token-file"), QStringLiteral("Read the required bearer token from this file."), QStringLiteral("path"));
    const QCommandLineOption redirect(QStringLiteral("redirect"), QStringLiteral("Answer METHOD:path with 307 and Location: URL."), QStringLiteral("METHOD:path:URL"));
    const QCommandLineOption oversized(QStringLiteral("oversized"), QStringLiteral("Answer METHOD:path with a JSON body of BYTES bytes, sent without Content-Length (ended by closing)."), QStringLiteral("METHOD:path:BYTES"));
    const QCommandLineOption stall(QStringLiteral("stall"), QStringLiteral("Send METHOD:path the headers of a 200 and the first bytes of its body, then nothing."), QStringLiteral("METHOD:path"));
    parser.addOptions({httpPort, wsPort, delay, fail, silent, device, tokenFile, redirect, oversized, stall});
    // Ends the program by itself on --help or an unknown option, so the code below sees only
    // options that were parsed.
    parser.process(app);

    CloudSimulator simulator;
    simulator.setDelay(parser.value(delay).toInt());

    QString token = qEnvironmentVariable("ZR_CLOUD_TOKEN");
    // The file takes precedence over the environment variable.
    if (parser.isSet(tokenFile)) {
        QFile file(parser.value(tokenFile));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "zr-cloud-sim: cannot read the token file\n");
            return 2;
        }
        // Trimming drops the line end that text files usually carry; the token is compared by
        // hash, so one extra byte would make every request fail. An empty token switches the check
        // off.
        token = QString::fromUtf8(file.readAll()).trimmed();
    }
    simulator.setToken(token);

    // The options are applied in this order and the chain stops at the first malformed value. When
    // two of them name the same method and path, the later in the chain replaces the earlier:
    // --stall wins over --fail.
    const bool routesWellFormed =
        forEachRoute(parser, fail, [&](const QByteArray &method, const QString &path, const QString &rest) {
            if (rest.isEmpty())
                return false;
            // "503:2" answers 503 twice, while "503" alone gives -1 and so answers every time.
            const QStringList numbers = rest.split(QLatin1Char(':'));
            simulator.setOverride(method, path, numbers.at(0).toInt(),
                                  numbers.size() > 1 ? numbers.at(1).toInt() : -1);
            return true;
        })
        && forEachRoute(parser, silent, [&](const QByteArray &method, const QString &path, const QString &rest) {
            // Status 0 is the simulator's sign for no answer at all.
            simulator.setOverride(method, path, 0, rest.isEmpty() ? -1 : rest.toInt());
            return true;
        })
        && forEachRoute(parser, redirect, [&](const QByteArray &method, const QString &path, const QString &rest) {
            // The whole rest is the URL, colons included, so there is no room for a TIMES part and
            // the redirect applies to every matching request.
            if (rest.isEmpty())
                return false;
            simulator.setRedirect(method, path, rest.toUtf8());
            return true;
        })
        && forEachRoute(parser, oversized, [&](const QByteArray &method, const QString &path, const QString &rest) {
            bool ok = false;
            // Read as 64 bits so that bodies beyond 2 GiB can be asked for. The flag tells a
            // genuine 0 from text that is not a number.
            const qint64 bytes = rest.toLongLong(&ok);
            if (!ok || bytes < 0)
                return false;
            simulator.setOversizedAnswer(method, path, bytes, false);
            return true;
        })
        && forEachRoute(parser, stall, [&](const QByteArray &method, const QString &path, const QString &) {
            // False keeps the connection open after the fragment, so the client's own time-out is
            // put to the test.
            simulator.setBrokenAnswer(method, path, false);
            return true;
        });
    if (!routesWellFormed)
        return 2;
    for (const QString &value : parser.values(device)) {
        // Splits at the last "=", so a code may contain one: "A=1=7" is the code "A=1" with id 7.
        // The test below refuses a missing "=" as well as an empty code.
        const qsizetype eq = value.lastIndexOf(QLatin1Char('='));
        if (eq <= 0) {
            std::fprintf(stderr, "zr-cloud-sim: --device wants code=id\n");
            return 2;
        }
        simulator.addDevice(value.left(eq), value.mid(eq + 1).toInt());
    }

    if (!simulator.listen(quint16(parser.value(httpPort).toUInt()), quint16(parser.value(wsPort).toUInt()))) {
        std::fprintf(stderr, "zr-cloud-sim: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("zr-cloud-sim http=%u ws=%u\n", simulator.httpPort(), simulator.wsPort());
    // Standard output is buffered in full when it goes to a pipe, so without the flush a program
    // that started this one would wait in vain for the port numbers.
    std::fflush(stdout);

    // Commands are read with read(2), not stdio, so that several lines that
    // arrive together are all seen at once.
    QByteArray pending;
    // Only the first two spaces separate fields: "send A1 hello big world" sends "hello big world"
    // to A1. A blank line is passed over, and an unknown verb prints the list of commands.
    auto runCommand = [&simulator](const QString &command) {
        const QString verb = command.section(QLatin1Char(' '), 0, 0);
        const QString code = command.section(QLatin1Char(' '), 1, 1);
        if (verb == QLatin1String("send")) {
            const QString text = command.section(QLatin1Char(' '), 2);
            std::printf("%s\n", simulator.sendToDevice(code, text) ? "sent" : "no such channel");
        } else if (verb == QLatin1String("close")) {
            simulator.closeChannel(code);
        } else if (verb == QLatin1String("requests")) {
            for (const CloudSimulator::Request &request : simulator.requests())
                std::printf("%s %s %s\n", request.method.constData(), qPrintable(request.path),
                            request.body.constData());
        } else if (!verb.isEmpty()) {
            std::printf("commands: send <code> <text> | close <code> | requests\n");
        }
        std::fflush(stdout);
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // The lambda refers to locals of main, which stay alive because exec below does not return
    // before the event loop ends.
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // Zero means end of input and a negative value an error. A descriptor at its end stays
        // readable, so the notifier would fire without pause if left on. The simulator goes on
        // serving without commands.
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(chunk, n);
        qsizetype end;
        // A line may arrive in several reads, so an unfinished one waits in pending. Decoding
        // whole lines only also keeps a UTF-8 character that was split between two reads intact.
        while ((end = pending.indexOf('\n')) >= 0) {
            runCommand(QString::fromUtf8(pending.left(end)).trimmed());
            pending.remove(0, end + 1);
        }
    });

    return app.exec();
}
