#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTimer>

class QTcpServer;

namespace sim {
class Transport;
class PtyTransport;
struct Frame;
}

// A simulated cutter of the 157 command set. It listens on TCP and, on
// request, on a pseudo-terminal; it answers register reads and writes in the
// reply forms the driver reads, and runs jobs at a simulated pace, reporting
// progress under code 66. Its misbehaviours (silence, dropped links, split
// frames, noise between frames, late replies) are switched on by tests.
class CutterSimulator : public QObject
{
    Q_OBJECT
public:
    // Values of the status field of a code-66 progress report.
    enum JobStatus { JobIdle = 0, JobCutting = 1, JobPaused = 2, JobStopped = 3 };
    Q_ENUM(JobStatus)

    explicit CutterSimulator(QObject *parent = nullptr);
    ~CutterSimulator() override;

    // Links. Only loopback addresses are accepted; port 0 picks a free port.
    bool listenTcp(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 tcpPort() const;
    QHostAddress tcpAddress() const;
    // Opens a pseudo-terminal; its slave path is what a driver's setUSBPath takes.
    bool openPty();
    QString ptyPath() const;
    QString errorString() const { return m_error; }
    int linkCount() const { return int(m_sessions.size()); }
    // Closes the server, the pty and every link.
    void stop();
    // Ends every link at once, as a pulled cable would. An open pty is
    // replaced by a new one (with a new path).
    void dropLinks();

    // Registers. CMD registers hold 16-bit words; CCMD registers hold their
    // reply fields.
    void resetToFactory();
    quint16 cmdRegister(int code) const { return m_cmd.value(code, 0); }
    void setCmdRegister(int code, quint16 value) { m_cmd.insert(code, value); }
    QStringList ccmdRegister(int code) const { return m_ccmd.value(code); }
    void setCcmdRegister(int code, const QStringList &fields) { m_ccmd.insert(code, fields); }
    QString uniqueId() const { return m_uniqueId; }
    static QString modelName();

    // Misbehaviour.
    void setSilent(bool silent) { m_silent = silent; }
    void setSplitFrames(bool split) { m_split = split; }
    void setGarbage(bool garbage) { m_garbage = garbage; }
    void setReplyDelay(int milliseconds) { m_delay = qMax(0, milliseconds); }
    // Drops every link after that many frames were received (0: never).
    void setDropAfter(int frames) { m_dropAfter = qMax(0, frames); }
    void setSeed(quint32 seed) { m_random.seed(seed); }
    void setVerbose(bool verbose) { m_verbose = verbose; }

    // Jobs.
    void setSpeedUp(double factor) { m_speedUp = factor > 0 ? factor : 1.0; }
    JobStatus jobStatus() const { return m_job.status; }
    double jobPercent() const { return m_job.percent; }
    QString jobFileName() const { return m_job.fileName; }
    int jobsQueued() const { return int(m_queue.size()); }
    // Head position in millimetres from the origin, moved by jog commands.
    QPointF headPosition() const { return m_head; }

signals:
    void linkOpened();
    void linkClosed();
    void frameReceived(QByteArray frame);
    void jobStarted(QString fileName);
    void jobProgress(int status, double percent);
    void jobEnded(int status);

private:
    struct Session;
    struct Job
    {
        QString fileName;
        int copies = 1;
        double secondsPerCopy = 0;
        double cutMillimetres = 0;
        double elapsed = 0;
        double percent = 0;
        int finished = 0;
        JobStatus status = JobIdle;
    };

    void addSession(sim::Transport *transport);
    void handleFrame(Session *session, const sim::Frame &frame);
    QByteArray cmdReply(const QByteArray &payload);
    QByteArray ccmdReply(const QByteArray &payload);
    void jobControl(int value);
    void jog(int axis, quint16 value);
    void queueJob(const QString &prefix, int copies, const QByteArray &hpgl);
    void startNextJob();
    void advanceJob();
    void reportJob();
    void reply(Session *session, const QByteArray &word, const QByteArray &payload);
    void broadcast(const QByteArray &word, const QByteArray &payload);
    void schedule(Session *session, const QByteArray &bytes);
    void flush(Session *session);
    QByteArray noise();

    QTcpServer *m_server = nullptr;
    sim::PtyTransport *m_pty = nullptr;
    QList<Session *> m_sessions;
    QString m_error;

    QMap<int, quint16> m_cmd;
    QHash<int, QStringList> m_ccmd;
    QString m_uniqueId;
    int m_pendingCopies = 1;

    bool m_silent = false;
    bool m_split = false;
    bool m_garbage = false;
    int m_delay = 0;
    int m_dropAfter = 0;
    int m_framesSeen = 0;
    bool m_verbose = false;
    QRandomGenerator m_random;
    QElapsedTimer m_clock;

    double m_speedUp = 1.0;
    Job m_job;
    QList<Job> m_queue;
    int m_jobNumber = 0;
    QTimer m_jobTimer;
    QElapsedTimer m_jobClock;
    int m_lastReportedPercent = -1;
    QPointF m_head;
};
