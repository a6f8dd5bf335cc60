// zr-cutter-sim: a simulated cutter on TCP and, with --pty, a pseudo-terminal.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "CutterSimulator.h"

// Sets up one simulator from the command line and then leaves everything to the event loop. The
// order matters: the options are parsed first, the behaviour switches are set before any link can
// open, then TCP starts listening, and the pseudo-terminal follows if asked for. What is listening
// goes to standard output, where a calling program can pick it up; errors go to standard error.
// The exit code is 2 for an unusable address or port and 1 when a link cannot be set up.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zr-cutter-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays a cutter of the 157 command set for the driver."));
    parser.addHelpOption();
    const QCommandLineOption address({QStringLiteral("a"), QStringLiteral("address")},
                                     QStringLiteral("Loopback address to listen on."),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("TCP port, 0 for a free one."), QStringLiteral("port"),
                                  QStringLiteral("9100"));
    const QCommandLineOption pty(QStringLiteral("pty"), QStringLiteral("Also serve a pseudo-terminal."));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Receive but never answer."));
    const QCommandLineOption dropAfter(QStringLiteral("drop-after"),
                                       QStringLiteral("Drop every link after n frames."), QStringLiteral("n"));
    const QCommandLineOption split(QStringLiteral("split"), QStringLiteral("Send frames in random pieces."));
    const QCommandLineOption garbage(QStringLiteral("garbage"), QStringLiteral("Send noise between frames."));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Delay every reply."),
                                   QStringLiteral("ms"));
    const QCommandLineOption speedUp(QStringLiteral("speed-up"),
                                     QStringLiteral("Run jobs that many times faster."), QStringLiteral("factor"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the misbehaviour."),
                                  QStringLiteral("n"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Log every frame."));
    parser.addOptions({address, port, pty, silent, dropAfter, split, garbage, delay, speedUp, seed, verbose});
    // process() ends the program itself for --help and for options it does not know, so the code
    // below sees only options declared above.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);

    CutterSimulator simulator;
    simulator.setVerbose(parser.isSet(verbose));
    simulator.setSilent(parser.isSet(silent));
    simulator.setSplitFrames(parser.isSet(split));
    simulator.setGarbage(parser.isSet(garbage));
    // The options that take a value are passed on only when given; otherwise the simulator keeps
    // its own defaults.
    if (parser.isSet(dropAfter))
        simulator.setDropAfter(parser.value(dropAfter).toInt());
    if (parser.isSet(delay))
        simulator.setReplyDelay(parser.value(delay).toInt());
    if (parser.isSet(speedUp))
        simulator.setSpeedUp(parser.value(speedUp).toDouble());
    if (parser.isSet(seed))
        simulator.setSeed(parser.value(seed).toUInt());

    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    const QHostAddress host(parser.value(address));
    // The range is checked before the cast to 16 bits, where 70000 would silently turn into port
    // 4464. QHostAddress parses numeric addresses and looks no names up, so a host name ends here
    // as a null address.
    if (!portOk || portNumber > 65535 || host.isNull()) {
        err << "zr-cutter-sim: bad address or port\n";
        return 2;
    }
    if (!simulator.listenTcp(host, quint16(portNumber))) {
        err << "zr-cutter-sim: " << simulator.errorString() << "\n";
        return 1;
    }
    // Address and port are asked of the simulator, not taken from the options: with port 0 only
    // the simulator knows which one it got.
    out << "listening on " << simulator.tcpAddress().toString() << ":" << simulator.tcpPort() << "\n";

    QString announced;
    if (parser.isSet(pty)) {
        if (!simulator.openPty()) {
            err << "zr-cutter-sim: no pseudo-terminal: " << simulator.errorString() << "\n";
            return 1;
        }
        announced = simulator.ptyPath();
        out << "pty " << announced << "\n";
        // A dropped pty comes back under a new path.
        QObject::connect(&simulator, &CutterSimulator::linkOpened, &simulator, [&] {
            // Remembering the path last printed keeps a link that opens on an unchanged pty from
            // printing it again.
            if (!simulator.ptyPath().isEmpty() && simulator.ptyPath() != announced) {
                announced = simulator.ptyPath();
                out << "pty " << announced << "\n";
                out.flush();
            }
        });
    }
    // The stream buffers its text, and exec() does not return while the simulator runs, so without
    // this flush a reader of the output would wait for the lines above.
    out.flush();
    return app.exec();
}
