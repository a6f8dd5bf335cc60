/*
 * Plays the cutter's side of the link, so that a driver can be run without a machine. Bytes from a
 * transport pass through that session's frame reader to handleFrame, which reads or writes
 * registers, moves the head or queues a job. Replies and job reports leave through schedule, where
 * silence, noise, splitting and delay are applied. Registers, head position and job queue are
 * shared by all sessions, so a reply goes to the link that asked while a job report goes to every
 * link. Reading, delayed sending and job progress are driven by Qt signals and timers, so an event
 * loop must be running.
 */
#include "CutterSimulator.h"

#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

#include <algorithm>
#include <cmath>

#include "Hpgl.h"
#include "SimFraming.h"
#include "SimTransport.h"

Q_LOGGING_CATEGORY(lcSim, "zr.cuttersim")

namespace {
// Real time between two steps of a running job.
constexpr int JobStepMs = 50;
// Gap between the pieces of a split frame, so that they arrive in separate reads.
constexpr int PieceGapMs = 2;
} // namespace

// State of one link: its partly received frame and its unsent pieces. The lambdas in addSession
// capture a raw pointer to it, so its transport must be disconnected from the simulator before the
// session is deleted.
struct CutterSimulator::Session
{
    struct Piece
    {
        // Send time in milliseconds of m_clock. The queue is kept in order of this value, so only
        // its first entry needs a timer.
        qint64 due;
        QByteArray bytes;
    };

    // Owned by the session: the destructor or the closed handler releases it.
    sim::Transport *transport = nullptr;
    sim::FrameReader reader;
    QList<Piece> outgoing;
    QTimer timer;
};

CutterSimulator::CutterSimulator(QObject *parent)
    : QObject(parent), m_random(QRandomGenerator::global()->generate())
{
    // Set before resetToFactory, which copies it into CCMD register 57. Kept in a member so that a
    // later factory reset restores the same identity.
    m_uniqueId = QUuid::createUuid().toString(QUuid::Id128).left(16).toUpper();
    resetToFactory();
    // Due times of outgoing pieces are read from this clock, so it must run before the first link
    // opens.
    m_clock.start();
    m_jobTimer.setInterval(JobStepMs);
    connect(&m_jobTimer, &QTimer::timeout, this, &CutterSimulator::advanceJob);
}

CutterSimulator::~CutterSimulator()
{
    m_jobTimer.stop();
    for (Session *session : std::as_const(m_sessions)) {
        // Disconnected first: deleting a connected transport could otherwise run the closed
        // handler, which would delete the session a second time and change the list under this
        // loop.
        session->transport->disconnect(this);
        delete session->transport;
        delete session;
    }
    m_sessions.clear();
}

QString CutterSimulator::modelName()
{
    return QStringLiteral("ZR-VLT6150MAXCam (simulated)");
}

void CutterSimulator::resetToFactory()
{
    // Offsets span three codes: the low and high 16 bits of the value in
    // two's-complement form, then a zero word.
    auto offset = [this](int code, qint32 value) {
        // For example, -600 becomes 0xFFFFFDA8, stored as 64936 in the first code, 65535 in the
        // second and 0 in the third.
        const quint32 bits = static_cast<quint32>(value);
        m_cmd.insert(code, quint16(bits & 0xFFFF));
        m_cmd.insert(code + 1, quint16(bits >> 16));
        m_cmd.insert(code + 2, 0);
    };
    m_cmd.clear();
    m_cmd.insert(1, 200);    // crease speed, mm/s
    m_cmd.insert(2, 150);    // crease pressure, gf
    m_cmd.insert(3, 300);    // cut speed, mm/s
    m_cmd.insert(4, 250);    // cut pressure, gf
    offset(5, 2000);         // tool offset x, 0.005 mm: 10 mm
    offset(8, -600);         // tool offset y: -3 mm
    offset(11, -500);        // camera offset x: -2.5 mm
    offset(14, 7000);        // camera offset y: 35 mm
    m_cmd.insert(24, 10000); // scale x, 1.0 at 10000
    m_cmd.insert(25, 10000); // scale y
    m_cmd.insert(26, 400);   // pen-up speed, mm/s
    m_cmd.insert(27, 1);     // cut quality: balanced
    m_cmd.insert(28, 1200);  // work area x, 0.5 mm: 600 mm
    m_cmd.insert(29, 3000);  // work area y: 1500 mm
    m_cmd.insert(82, 0);
    m_cmd.insert(83, 0);
    m_cmd.insert(87, 0);
    m_cmd.insert(93, 0);
    m_cmd.insert(125, 1);

    // The order of the fields under code 2 matters: ccmdReply overwrites indexes 1, 2 and 3 for
    // the write codes 44, 46 and 48.
    m_ccmd.clear();
    // Model, machine number, PCB number, PCB version, firmware, configuration.
    m_ccmd.insert(2, {modelName(), QStringLiteral("SIM6150-0001"), QStringLiteral("PCB157-A"),
                      QStringLiteral("V2.1"), QStringLiteral("FW3.4.1"), QStringLiteral("CFG06")});
    m_ccmd.insert(54, {QStringLiteral("1")});
    m_ccmd.insert(55, {QStringLiteral("QR-SIM-0001")});
    m_ccmd.insert(57, {m_uniqueId});
    m_ccmd.insert(69, {QStringLiteral("200")});
    m_ccmd.insert(71, {QStringLiteral("300")});
    m_ccmd.insert(1010, {QStringLiteral("2")});
}

// --- links -----------------------------------------------------------------

bool CutterSimulator::listenTcp(const QHostAddress &address, quint16 port)
{
    if (!address.isLoopback()) {
        m_error = QStringLiteral("refusing to listen on %1: only loopback addresses are served")
                          .arg(address.toString());
        return false;
    }
    // Created once and reused after stop(), so that newConnection is not connected twice.
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // Takes every waiting connection, since more than one may be pending. The transport
            // becomes the socket's parent in place of the server.
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                addSession(new sim::TcpTransport(socket));
        });
    }
    if (!m_server->listen(address, port)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 CutterSimulator::tcpPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

QHostAddress CutterSimulator::tcpAddress() const
{
    return m_server ? m_server->serverAddress() : QHostAddress();
}

bool CutterSimulator::openPty()
{
    auto *pty = new sim::PtyTransport;
    if (!pty->open()) {
        m_error = pty->errorString();
        delete pty;
        return false;
    }
    m_pty = pty;
    // The comparison keeps the end of an older pty from clearing the pointer to its successor.
    connect(pty, &QObject::destroyed, this, [this, pty] {
        if (m_pty == pty)
            m_pty = nullptr;
    });
    addSession(pty);
    return true;
}

QString CutterSimulator::ptyPath() const
{
    return m_pty ? m_pty->slavePath() : QString();
}

void CutterSimulator::stop()
{
    m_jobTimer.stop();
    if (m_server)
        m_server->close();
    m_pty = nullptr;
    // Iterates over a copy because closing a transport emits closed, and that handler removes the
    // session from m_sessions.
    const QList<Session *> sessions = m_sessions;
    for (Session *session : sessions)
        session->transport->close();
}

void CutterSimulator::dropLinks()
{
    // Noted before the pointer is cleared. The replacement is opened after the loop, so it is not
    // among the links being closed. The server keeps listening and a running job goes on, with its
    // reports reaching whichever links exist by then.
    const bool hadPty = m_pty != nullptr;
    m_pty = nullptr;
    const QList<Session *> sessions = m_sessions;
    for (Session *session : sessions)
        session->transport->close();
    if (hadPty)
        openPty();
}

void CutterSimulator::addSession(sim::Transport *transport)
{
    auto *session = new Session;
    session->transport = transport;
    session->timer.setSingleShot(true);
    // The timer is a member of the session, so deleting the session also cancels its pending
    // sends.
    connect(&session->timer, &QTimer::timeout, this, [this, session] { flush(session); });
    connect(transport, &sim::Transport::received, this, [this, session](const QByteArray &bytes) {
        const QList<sim::Frame> frames = session->reader.feed(bytes);
        for (const sim::Frame &frame : frames) {
            // A slot reacting to an earlier frame of this batch may have closed the link and freed
            // the session. The frames are in a local list and only the pointer value is compared,
            // so the loop can end without touching freed memory.
            if (!m_sessions.contains(session))
                return;
            handleFrame(session, frame);
        }
    });
    connect(transport, &sim::Transport::closed, this, [this, session] {
        // Removal also guards against a second closed signal for the same link, when the session
        // would already be gone.
        if (!m_sessions.removeOne(session))
            return;
        if (m_verbose)
            qCInfo(lcSim).noquote() << "link closed" << session->transport->name();
        session->transport->disconnect(this);
        // Deferred because the signal comes from the transport's own code, which is still on the
        // call stack.
        session->transport->deleteLater();
        delete session;
        emit linkClosed();
    });
    m_sessions.append(session);
    if (m_verbose)
        qCInfo(lcSim).noquote() << "link opened" << transport->name();
    emit linkOpened();
}

// --- frames ----------------------------------------------------------------

void CutterSimulator::handleFrame(Session *session, const sim::Frame &frame)
{
    if (m_verbose)
        qCInfo(lcSim).noquote() << "<-" << sim::readable(frame.raw);
    emit frameReceived(frame.raw);
    // Counts frames of all links together. With a limit of 3, two frames are handled, the third is
    // left unanswered and drops the links, and counting starts again.
    if (m_dropAfter > 0 && ++m_framesSeen >= m_dropAfter) {
        m_framesSeen = 0;
        // Not from inside the link's own read handler.
        QTimer::singleShot(0, this, &CutterSimulator::dropLinks);
        return;
    }

    // An empty answer means that nothing is sent. Frames with any other word, or none, are ignored
    // here.
    if (frame.word == "CMD") {
        const QByteArray answer = cmdReply(frame.payload);
        if (!answer.isEmpty())
            reply(session, "CMD", answer);
    } else if (frame.word == "CCMD") {
        const QByteArray answer = ccmdReply(frame.payload);
        if (!answer.isEmpty())
            reply(session, "CCMD", answer);
    } else if (frame.word == "PLT" || frame.word == "PPLT") {
        // The copy count comes from an earlier NUM command and stays in force for later jobs until
        // another NUM replaces it.
        queueJob(QStringLiteral("job"), m_pendingCopies, frame.payload);
    } else if (frame.word == "QR_PLT") {
        // QR jobs take their copy count from CCMD register 54. Text that is not a number gives 0,
        // which queueJob raises to 1.
        queueJob(QStringLiteral("qrcode"), m_ccmd.value(54).value(0).toInt(), frame.payload);
    }
}

// Handles one CMD payload, whose verb stands only in front of the first segment. With factory
// values, "GET3;4;" is answered by "GET3:300;4:250;". A register that was never written reads as
// 0.
QByteArray CutterSimulator::cmdReply(const QByteArray &payload)
{
    QList<QByteArray> segments = payload.split(';');
    segments.removeAll(QByteArray());
    if (segments.isEmpty())
        return {};

    if (segments.first().startsWith("GET")) {
        segments.first().remove(0, 3);
        QByteArray answer = "GET";
        for (const QByteArray &segment : std::as_const(segments)) {
            const int code = segment.toInt();
            answer += QByteArray::number(code) + ':' + QByteArray::number(cmdRegister(code)) + ';';
        }
        return answer;
    }
    if (segments.first().startsWith("SET")) {
        segments.first().remove(0, 3);
        // Pairs take effect from left to right, so a work area set in an early pair already limits
        // a jog in a later one.
        for (const QByteArray &pair : std::as_const(segments)) {
            const qsizetype colon = pair.indexOf(':');
            if (colon < 0)
                continue;
            const int code = pair.left(colon).toInt();
            // Text that is not a number becomes 0, and larger values keep their low 16 bits: 65537
            // is stored as 1.
            const quint16 value = quint16(pair.mid(colon + 1).toUInt() & 0xFFFF);
            m_cmd.insert(code, value);
            switch (code) {
            case 125:
                // Any report this causes is sent before the echo of the write, because the echo
                // goes out only after this function returns.
                jobControl(value);
                break;
            case 82:
                jog(0, value);
                break;
            case 83:
                jog(1, value);
                break;
            case 87: // the current head position becomes the origin
            case 93: // back to the origin
                // Positions are relative to the origin, so both commands end at 0,0, whatever
                // value was written.
                m_head = QPointF();
                break;
            default:
                break;
            }
        }
        // A write is acknowledged by echoing what was written.
        return payload;
    }
    if (segments.first().startsWith("NUM:")) {
        // A count of 0, a negative one or unreadable text becomes one copy. The command gets no
        // answer.
        m_pendingCopies = qMax(1, segments.first().mid(4).toInt());
        return {};
    }
    return {};
}

// Handles one CCMD payload up to its first ";". One field is a read, more are a write. With
// factory values, "69;" is answered by "69,0,200;", while "68,220;" stores the value and is
// answered by "68,0;".
QByteArray CutterSimulator::ccmdReply(const QByteArray &payload)
{
    const qsizetype end = payload.indexOf(';');
    const QByteArray body = end < 0 ? payload : payload.left(end);
    const QList<QByteArray> fields = body.split(',');
    bool ok = false;
    // Splitting yields at least one field even for an empty body, so first() is valid, and the
    // failed conversion then ends in silence.
    const int code = fields.first().toInt(&ok);
    if (!ok)
        return {};
    const QByteArray prefix = QByteArray::number(code) + ',';

    if (fields.size() == 1) {
        // A read.
        if (code == 55) {
            // The QR-code text comes back as a two-field reply: the driver
            // stores it in the record read under 55 and hands it to the host.
            return prefix + m_ccmd.value(55).value(0).toUtf8() + ';';
        }
        // An unknown code gets no answer at all, unlike a CMD register, which reads as 0.
        if (!m_ccmd.contains(code))
            return {};
        return prefix + "0," + m_ccmd.value(code).join(QLatin1Char(',')).toUtf8() + ';';
    }

    // A write: the value is the last field, after any parameters.
    const QString value = QString::fromUtf8(fields.last());
    switch (code) {
    case 44:
    case 46:
    case 48: {
        // Machine number, PCB number, PCB version: fields of the machine information.
        QStringList info = m_ccmd.value(2);
        const int index = code == 44 ? 1 : code == 46 ? 2 : 3;
        // The record may have been set to fewer fields through setCcmdRegister. The write is then
        // acknowledged but changes nothing.
        if (index < info.size())
            info[index] = value;
        m_ccmd.insert(2, info);
        return prefix + "0;";
    }
    case 67:
        // The reset covers registers only, so the head is moved back separately. A running job and
        // the queue are left as they are.
        resetToFactory();
        m_head = QPointF();
        return prefix + "0;";
    // Codes 68 and 70 are written here but read back under the next higher code.
    case 68:
        m_ccmd.insert(69, {value});
        return prefix + "0;";
    case 70:
        m_ccmd.insert(71, {value});
        return prefix + "0;";
    case 54:
    case 55:
    case 1010:
        // These codes are also read codes: a two-field answer would be taken
        // as a value, so the value is echoed after the result instead.
        m_ccmd.insert(code, {value});
        return prefix + "0," + value.toUtf8() + ';';
    // Any other code is stored under its own number, so after "90,7;" a read of "90;" returns
    // "90,0,7;".
    default:
        m_ccmd.insert(code, {value});
        return prefix + "0;";
    }
}

// --- motion ----------------------------------------------------------------

void CutterSimulator::jog(int axis, quint16 value)
{
    if (value == 0)
        return;
    // The low 15 bits are the step in 0.1 mm; bit 15 reverses the direction.
    const double step = (value & 0x7FFF) / 10.0 * ((value & 0x8000) ? -1.0 : 1.0);
    // Work area registers count 0.5 mm, so 1200 allows 600 mm. They are unsigned, which keeps the
    // limit from falling below the lower bound of 0. A value of 0x8032 means -5 mm, and from x = 2
    // the head stops at 0.
    const double limit = (axis == 0 ? cmdRegister(28) : cmdRegister(29)) * 0.5;
    if (axis == 0)
        m_head.setX(qBound(0.0, m_head.x() + step, limit));
    else
        m_head.setY(qBound(0.0, m_head.y() + step, limit));
}

// --- jobs ------------------------------------------------------------------

void CutterSimulator::queueJob(const QString &prefix, int copies, const QByteArray &hpgl)
{
    const sim::HpglPath path = sim::measureHpgl(hpgl);
    // The floor of 1 avoids dividing by zero when the register holds 0. Speeds are read when the
    // job is queued, so later writes do not alter its duration.
    const double cutSpeed = qMax<double>(1, cmdRegister(3));
    const double travelSpeed = cmdRegister(26) > 0 ? cmdRegister(26) : cutSpeed;
    Job job;
    job.fileName = QStringLiteral("%1-%2.plt").arg(prefix).arg(++m_jobNumber);
    job.copies = qMax(1, copies);
    // For example, 40000 units down are 1000 mm, or 3.33 s at 300 mm/s; 20000 units up are 500 mm,
    // or 1.25 s at 400 mm/s, giving 4.58 s per copy. The minimum below also keeps advanceJob from
    // dividing by zero.
    job.cutMillimetres = path.penDown * sim::MillimetresPerPlotterUnit;
    // Even an empty job takes a moment: the head goes out and comes back.
    job.secondsPerCopy = qMax(0.05, job.cutMillimetres / cutSpeed
                                            + path.penUp * sim::MillimetresPerPlotterUnit / travelSpeed);
    if (m_verbose)
        qCInfo(lcSim).noquote() << "job" << job.fileName << job.copies << "copies"
                                << job.cutMillimetres << "mm cut" << job.secondsPerCopy << "s per copy";
    m_queue.append(job);
    // A paused job still holds the machine, so the new one waits behind it.
    if (m_job.status != JobCutting && m_job.status != JobPaused)
        startNextJob();
}

void CutterSimulator::startNextJob()
{
    // With nothing queued, m_job keeps the last job, so its status and percentage can still be
    // read.
    if (m_queue.isEmpty())
        return;
    m_job = m_queue.takeFirst();
    m_job.status = JobCutting;
    // The report below already announces 0 percent, so advanceJob stays quiet until the whole
    // percentage or the finished copies change.
    m_lastReportedPercent = 0;
    m_jobClock.start();
    m_jobTimer.start();
    emit jobStarted(m_job.fileName);
    reportJob();
}

void CutterSimulator::advanceJob()
{
    // Uses measured time, so late ticks do not slow the job: 50 ms at a factor of 10 adds 0.5 s.
    // The clock is restarted before the status test because the timer keeps ticking during a
    // pause, and paused time must not count.
    const double step = m_jobClock.restart() / 1000.0 * m_speedUp;
    if (m_job.status != JobCutting)
        return;
    m_job.elapsed += step;
    const double total = m_job.secondsPerCopy * m_job.copies;
    if (m_job.elapsed >= total) {
        // Clamped so that the final report shows no time beyond the total and none left.
        m_job.elapsed = total;
        m_job.percent = 100;
        m_job.finished = m_job.copies;
        m_job.status = JobIdle;
        m_jobTimer.stop();
        // Must come before startNextJob, which overwrites m_job with the next job.
        reportJob();
        emit jobEnded(JobIdle);
        startNextJob();
        return;
    }
    const int finished = int(m_job.elapsed / m_job.secondsPerCopy);
    m_job.percent = m_job.elapsed / total * 100;
    // Limits the traffic: going from 12.3 to 12.9 percent sends nothing, reaching 13 sends one
    // report.
    if (int(m_job.percent) != m_lastReportedPercent || finished != m_job.finished) {
        m_job.finished = finished;
        m_lastReportedPercent = int(m_job.percent);
        reportJob();
    }
}

void CutterSimulator::jobControl(int value)
{
    // Without a job nothing is reported; with one, every command is answered
    // with a report of the state it leaves, also one that changed nothing
    // (a pause while paused), so that any host hears where the job stands.
    if (m_job.status != JobCutting && m_job.status != JobPaused)
        return;
    switch (value) {
    case 0:
        m_job.status = JobPaused;
        reportJob();
        break;
    case 1:
        // Discards the paused time since the last tick, which would otherwise be added as cutting
        // time.
        if (m_job.status == JobPaused)
            m_jobClock.restart();
        m_job.status = JobCutting;
        reportJob();
        break;
    case 2:
        // A stop ends the running job and forgets the queued ones.
        m_job.status = JobStopped;
        m_jobTimer.stop();
        // Emptied before jobEnded is emitted, so a job that a slot queues in response is kept and
        // starts at once.
        m_queue.clear();
        reportJob();
        emit jobEnded(JobStopped);
        break;
    default:
        reportJob();
        break;
    }
}

void CutterSimulator::reportJob()
{
    // Two copies of 4 s each with 1000 mm of cut, 5 s into the job, give
    // "66,1,job-1.plt,2,1,62.5,5,3,1000;".
    const double total = m_job.secondsPerCopy * m_job.copies;
    // 66, status, file name, copies, finished, percent, then seconds elapsed,
    // seconds left and the cut length of one copy in millimetres.
    const QString fields = QStringLiteral("66,%1,%2,%3,%4,%5,%6,%7,%8;")
                                   .arg(int(m_job.status))
                                   .arg(m_job.fileName)
                                   .arg(m_job.copies)
                                   .arg(m_job.finished)
                                   .arg(QString::number(m_job.percent, 'f', 1))
                                   .arg(qRound(m_job.elapsed))
                                   .arg(qRound(qMax(0.0, total - m_job.elapsed)))
                                   .arg(qRound(m_job.cutMillimetres));
    // The signal is emitted even when the simulator is silent, since silence only stops what goes
    // to the links.
    emit jobProgress(int(m_job.status), m_job.percent);
    broadcast("CCMD", fields.toUtf8());
}

// --- sending ---------------------------------------------------------------

void CutterSimulator::reply(Session *session, const QByteArray &word, const QByteArray &payload)
{
    schedule(session, sim::frame(word, payload));
}

void CutterSimulator::broadcast(const QByteArray &word, const QByteArray &payload)
{
    const QByteArray bytes = sim::frame(word, payload);
    for (Session *session : std::as_const(m_sessions))
        schedule(session, bytes);
}

QByteArray CutterSimulator::noise()
{
    // Printable noise, now and then with a stray ETX: neither can form a frame.
    QByteArray bytes;
    // The upper bounds are exclusive: 1 to 11 characters from 0x20 to 0x7E, so an STX never
    // occurs.
    const int n = int(m_random.bounded(1, 12));
    for (int i = 0; i < n; ++i)
        bytes += char(m_random.bounded(0x20, 0x7F));
    if (m_random.bounded(3) == 0)
        bytes += '\x03';
    return bytes;
}

void CutterSimulator::schedule(Session *session, const QByteArray &bytes)
{
    // Muted frames are discarded, not held back. Pieces queued earlier are still sent by flush.
    if (m_silent)
        return;
    if (m_verbose)
        qCInfo(lcSim).noquote() << "->" << sim::readable(bytes);

    QList<QByteArray> pieces;
    if (m_garbage)
        pieces.append(noise());
    if (m_split && bytes.size() > 1) {
        // One to three cuts at random points.
        QList<qsizetype> cuts;
        const int count = int(m_random.bounded(1, 4));
        const int span = int(qMin<qsizetype>(bytes.size(), INT_MAX));
        // Cuts lie between 1 and size - 1, so no piece at either end is empty.
        for (int i = 0; i < count; ++i)
            cuts.append(qsizetype(m_random.bounded(1, span)));
        std::sort(cuts.begin(), cuts.end());
        // Equal cuts would produce an empty piece. Cuts 12, 5, 12 in a 20-byte frame become 5 and
        // 12, giving pieces of 5, 7 and 8 bytes.
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        qsizetype from = 0;
        for (qsizetype cut : std::as_const(cuts)) {
            pieces.append(bytes.mid(from, cut - from));
            from = cut;
        }
        pieces.append(bytes.mid(from));
    } else {
        pieces.append(bytes);
    }

    // Writes directly only while nothing is queued, or this frame would overtake earlier ones.
    if (m_delay == 0 && !m_split && session->outgoing.isEmpty()) {
        for (const QByteArray &piece : std::as_const(pieces))
            session->transport->write(piece);
        return;
    }
    qint64 due = m_clock.elapsed() + m_delay;
    // Keeps frames in order when the delay was shortened while older pieces were still waiting.
    if (!session->outgoing.isEmpty())
        due = qMax(due, session->outgoing.last().due);
    for (const QByteArray &piece : std::as_const(pieces)) {
        session->outgoing.append({due, piece});
        due += m_split ? PieceGapMs : 0;
    }
    // An active timer is already set for the first piece, and appending does not change which
    // piece that is.
    if (!session->timer.isActive())
        session->timer.start(int(qMax<qint64>(0, session->outgoing.first().due - m_clock.elapsed())));
}

void CutterSimulator::flush(Session *session)
{
    const qint64 now = m_clock.elapsed();
    // One timeout may send several pieces, as a late timer can find more than one due.
    while (!session->outgoing.isEmpty() && session->outgoing.first().due <= now)
        session->transport->write(session->outgoing.takeFirst().bytes);
    // The timer is single-shot, so it has to be started again for the remaining pieces.
    if (!session->outgoing.isEmpty())
        session->timer.start(int(qMax<qint64>(0, session->outgoing.first().due - now)));
}
