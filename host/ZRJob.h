#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include "ZRHostGlobal.h"
#include "ZRJobFile.h"
#include "ZRProtocol.h"

class ZRCloudLink;
class ZRLink;
class ZRReadRequest;

// One cutting job on a link, followed through the cutter's progress reports.
//
//   Idle -> Starting -> Running <-> Paused -> Finished | Stopped | Lost
//        \-> Refused (not started: link down, bad file, work area ...)
//
// start() is refused unless the link is up and no job of ours runs. Before
// anything of the job is sent the cutter's work area ("WORKAREA_X",
// "WORKAREA_Y") and speeds are read, and a job that does not fit is refused
// unless the caller overrides the check on purpose.
//
// A stall is counted only while the cutter says it is cutting: a cutting job
// that reports nothing for stallLimit() ends as Lost. A paused job waits for
// the operator however long (the heartbeat keeps the link alive). A link
// lost mid-job ends it as Lost, whatever the channel.
//
// pause(), resume() and stop() send the command and finish with the state
// the cutter reports afterwards (commandFinished); they fail when the cutter
// refuses (reports another state) or reports no job within the command time
// limit. They also act on a job this object did not start (a job the cutter
// runs for another session).
//
// When the job has ended the driver's job record is closed (stopTask), which
// files the cloud's work record; with a cloud link set, that waits until the
// cloud registration has settled or its time limit passed, and closed() is
// emitted then. closed() follows every start() that returned true exactly
// once, also when the job ended or was refused before anything was sent
// (there is no job record to close then). A host that quits after a job
// waits for closed() (or sees isClosed()); a ZRJob deleted before it closes
// the record at once (the work record may then be lost). A new job starts
// only once the record of the last one is closed (at once after a job of
// which nothing was sent).
class ZRHOST_EXPORT ZRJob : public QObject
{
    Q_OBJECT
public:
    // Where the job stands; see the diagram above.
    enum State { Idle, Starting, Running, Paused, Stopped, Finished, Lost, Refused };
    Q_ENUM(State)

    // How a job is started.
    struct Options
    {
        // Start although the job does not fit the work area (on purpose).
        bool ignoreWorkArea = false;
        // A QR-code job: the copies go under the QR-code copies record and
        // the job data as a QR-code job.
        bool qrCode = false;
    };

    // A job on link; it does not own the link.
    explicit ZRJob(ZRLink *link, QObject *parent = nullptr);
    ~ZRJob() override;

    // False when refused at once (state() is then Refused unless a job of
    // ours runs, which keeps its state); errorString() says why.
    bool start(const ZRJobFile &file, int copies, const Options &options);
    // start() with the default options.
    bool start(const ZRJobFile &file, int copies) { return start(file, copies, Options()); }

    // Pauses the job (commandFinished tells how it ended).
    void pause();
    // Resumes a paused job (commandFinished tells how it ended).
    void resume();
    // Stops the job (commandFinished tells how it ended).
    void stop();

    // Where the job stands.
    State state() const { return m_state; }
    // The state in words, for the user (translated).
    QString stateText() const;
    // A state in words, for the user (translated).
    static QString stateText(State state);
    // The job runs on the cutter (Starting, Running or Paused).
    bool isActive() const { return m_state == Starting || m_state == Running || m_state == Paused; }
    // The job has ended: Stopped, Finished or Lost.
    bool hasEnded() const { return m_state == Stopped || m_state == Finished || m_state == Lost; }
    // No job of ours runs or waits for its record to be closed: a host may
    // quit, or start() another job.
    bool isClosed() const { return !isActive() && !(m_open && m_sent); }
    // Why the job was refused or ended early, for the user.
    QString errorString() const { return m_error; }

    // Whole percent done, as the cutter reports it.
    int percent() const { return m_percent; }
    // The copies ordered.
    int copies() const { return m_copies; }
    // The copies finished so far.
    int finishedCopies() const { return m_finished; }
    // The file name the cutter reports (it names jobs itself), else ours.
    QString fileName() const;
    // The job file of the last start().
    const ZRJobFile &jobFile() const { return m_file; }
    // The link the job runs on; null once it was deleted.
    ZRLink *link() const { return m_link; }
    // From the cutter's report where it gives them, else from our clock and
    // the progress so far; -1 when not known yet.
    int elapsedSeconds() const;
    // Seconds left, as for elapsedSeconds(); -1 when not known yet.
    int remainingSeconds() const;
    // The estimate at the cutter's speeds before the job began; -1 unknown.
    int estimatedSeconds() const { return m_estimate; }
    // The work area read from the cutter at the start, in mm.
    QSizeF workAreaMm() const { return m_workArea; }

    // A cutting job that reports nothing for this long ends as Lost (default 30 s).
    void setStallLimit(int milliseconds) { m_stallLimit = qMax(1, milliseconds); }
    // The limit of setStallLimit, in milliseconds.
    int stallLimit() const { return m_stallLimit; }
    // The time pause(), resume() and stop() wait for the cutter (default 5 s).
    void setCommandTimeout(int milliseconds) { m_commandTimeout = qMax(1, milliseconds); }
    // The limit of setCommandTimeout, in milliseconds.
    int commandTimeout() const { return m_commandTimeout; }
    // Reads before the start (work area, speeds) wait this long.
    void setReadTimeout(int milliseconds) { m_readTimeout = qMax(1, milliseconds); }
    // The cloud link whose registration the end of the job waits for.
    void setCloudLink(ZRCloudLink *cloud);

signals:
    // The state changed.
    void stateChanged(ZRJob::State state);
    // A progress report changed the percent, the copies or the times.
    void progressChanged();
    // A pause, resume or stop ended: ok when the cutter reports the state asked for.
    void commandFinished(bool ok, ZRJob::State state);
    // The job accepted by start() is over and the driver's job record was
    // closed (the cloud's work record, if any, has left); emitted once for
    // every accepted start(), however the job ended.
    void closed();

private:
    enum Command { NoCommand, PauseCommand, ResumeCommand, StopCommand };

    void onReport(const ZRProtocol::ProgressReport &report);
    void onMessage(int kind, const QString &text);
    void onLinkState(int state);
    void onPreparationRead();
    void onStall();
    void onCommandTimeout();
    void send();
    void control(Command command);
    void finishCommand(bool ok);
    void setState(State state, const QString &error = {});
    void end(State state, const QString &error = {});
    void close();
    void finishClose(quint32 generation);

    QPointer<ZRLink> m_link;
    QPointer<ZRCloudLink> m_cloud;
    ZRJobFile m_file;
    Options m_options;
    State m_state = Idle;
    QString m_error;
    int m_copies = 0;
    int m_finished = 0;
    int m_percent = 0;
    double m_exactPercent = 0;
    int m_cutterElapsed = -1;
    int m_cutterRemaining = -1;
    int m_estimate = -1;
    int m_cutterStatus = -1;
    QString m_cutterFileName;
    QSizeF m_workArea;
    QElapsedTimer m_clock;
    qint64 m_pausedMs = 0;
    QElapsedTimer m_pausedSince;
    QTimer m_stall;
    QTimer m_commandTimer;
    Command m_command = NoCommand;
    State m_commandReported = Idle; // the last state reported while a command waits
    int m_stallLimit = 30000;
    int m_commandTimeout = 5000;
    int m_readTimeout = 5000;
    QPointer<ZRReadRequest> m_preparation;
    bool m_open = false;    // a start() was accepted and closed() has not followed yet
    bool m_sent = false;    // the job went to the driver: its record needs closing
    bool m_closing = false; // the close is queued
    quint32 m_generation = 0; // counts the accepted starts
};
