/*
 * Runs one cutting job as a state machine fed by the cutter's progress reports, the link's state
 * changes and two timers. start() clears the last job's figures and requests a register read;
 * onPreparationRead() checks the fit and calls send(); from then on onReport() moves the state
 * until end() settles it and close() leads to finishClose(), which closes the driver's record. A
 * command runs beside this with its own state: control() sends it, and a report, a lost link or
 * the time limit answers it. Signals may run host code that deletes the job, hence the QPointer
 * checks after them.
 */
#include "ZRJob.h"

#include "ZRCloudLink.h"
#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRLink.h"
#include "ZRRecordIO.h"
#include "ZRRecords.h"
#include "ZRValueCheck.h"

namespace {

// A status without its own case is judged by the percent: 100 gives Finished, 40 gives Idle. A
// stopped job stays Stopped whatever its percent.
ZRJob::State stateOfReport(const ZRProtocol::ProgressReport &report)
{
    switch (report.status) {
    case ZRProtocol::JobCutting:
        return ZRJob::Running;
    case ZRProtocol::JobPaused:
        return ZRJob::Paused;
    case ZRProtocol::JobStopped:
        return ZRJob::Stopped;
    default:
        return report.percent >= 100 ? ZRJob::Finished : ZRJob::Idle;
    }
}

} // namespace

ZRJob::ZRJob(ZRLink *link, QObject *parent)
    : QObject(parent), m_link(link)
{
    // Single shot: each start() begins the countdown again, so the timer fires only after a full
    // limit without a restart.
    m_stall.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, &ZRJob::onStall);
    m_commandTimer.setSingleShot(true);
    connect(&m_commandTimer, &QTimer::timeout, this, &ZRJob::onCommandTimeout);
    if (link) {
        connect(link, &ZRLink::messageReceived, this,
                [this](ZRDeviceInterface::ZRDeviceMessage kind, const QString &text) { onMessage(int(kind), text); });
        connect(link, &ZRLink::stateChanged, this, [this](ZRLink::State s) { onLinkState(int(s)); });
    }
}

// Only the record of an ended job is closed here; for a job still active the driver gets no call.
ZRJob::~ZRJob()
{
    // An ended job still waiting to be closed is closed now, so that the
    // driver's job record does not keep the old job.
    if (m_open && m_sent && !isActive() && m_link && m_link->driver())
        m_link->driver()->stopTask();
}

void ZRJob::setCloudLink(ZRCloudLink *cloud)
{
    m_cloud = cloud;
}

QString ZRJob::stateText(State state)
{
    switch (state) {
    case Idle:
        return tr("idle");
    case Starting:
        return tr("starting");
    case Running:
        return tr("cutting");
    case Paused:
        return tr("paused");
    case Stopped:
        return tr("stopped");
    case Finished:
        return tr("finished");
    case Lost:
        return tr("lost");
    case Refused:
        return tr("refused");
    }
    return QString();
}

QString ZRJob::stateText() const
{
    return stateText(m_state);
}

QString ZRJob::fileName() const
{
    return m_cutterFileName.isEmpty() ? m_file.fileName() : m_cutterFileName;
}

int ZRJob::elapsedSeconds() const
{
    if (m_cutterElapsed >= 0)
        return m_cutterElapsed;
    if (!m_clock.isValid())
        return -1;
    // Finished pauses are summed in m_pausedMs, the current one runs in m_pausedSince. With 90 s
    // on the clock, 20 s of earlier pauses and 10 s of the present one, the result is 60.
    qint64 paused = m_pausedMs;
    if (m_pausedSince.isValid())
        paused += m_pausedSince.elapsed();
    return int(qMax<qint64>(0, m_clock.elapsed() - paused) / 1000);
}

int ZRJob::remainingSeconds() const
{
    if (m_state == Finished)
        return 0;
    if (m_cutterRemaining >= 0)
        return m_cutterRemaining;
    const int elapsed = elapsedSeconds();
    // Extends the pace so far: 30 s at 25 percent leave 30 * 75 / 25 = 90 s. At 0 percent this
    // would divide by zero, so the estimate made before the start is used.
    if (m_exactPercent > 0 && elapsed >= 0)
        return int(elapsed * (100 - m_exactPercent) / m_exactPercent);
    return m_estimate;
}

bool ZRJob::start(const ZRJobFile &file, int copies, const Options &options)
{
    // This refusal and the next change only the error text, so the state and figures of the
    // earlier job stay readable.
    if (isActive()) {
        m_error = tr("A job is already running on this link.");
        return false;
    }
    if (m_open && m_sent) {
        // Its work record waits for the cloud registration to settle, or
        // its record is closed on the next turn.
        m_error = tr("The last job is still being closed; start again when it is.");
        return false;
    }
    m_options = options;
    m_file = file;
    m_copies = copies;
    // Cleared before the checks below, so that a refused job does not show the figures of the last
    // one. For times and status, -1 means not known.
    m_finished = 0;
    m_percent = 0;
    m_exactPercent = 0;
    m_cutterElapsed = m_cutterRemaining = m_estimate = -1;
    m_cutterStatus = -1;
    m_cutterFileName.clear();
    m_workArea = QSizeF();
    m_clock.invalidate();
    m_pausedSince.invalidate();
    m_pausedMs = 0;
    // The refusals from here to the copies check come before the start is accepted, so no closed()
    // is owed for them.
    if (!m_link || !m_link->isUp() || !m_link->driver()) {
        setState(Refused, tr("The cutter is not connected."));
        return false;
    }
    if (!file.isValid()) {
        setState(Refused, file.errorString());
        return false;
    }
    if (copies < 1) {
        setState(Refused, tr("A job needs at least one copy."));
        return false;
    }
    // A job that ended before anything was sent has no record to close: a
    // new one may start before its closed() has been delivered.
    ++m_generation;
    // From here one closed() is owed for this job. The new generation number lets a close still
    // queued for the previous job see that these flags are no longer its own.
    m_open = true;
    m_sent = false;
    m_closing = false;
    setState(Starting);
    // The work area and the speeds first: nothing of the job leaves before
    // it is known to fit.
    QStringList keys;
    // A record the driver lacks is not requested, so onPreparationRead() looks the records up
    // again and does not rely on the unanswered list alone.
    for (const char *key : {"WORKAREA_X", "WORKAREA_Y", "SP2_SPEED", "PU_SPEED"})
        if (m_link->driver()->property_ptr(key))
            keys << QString::fromLatin1(key);
    m_preparation = ZRRecordIO::read(m_link, keys, m_readTimeout);
    connect(m_preparation, &ZRReadRequest::finished, this, &ZRJob::onPreparationRead);
    return true;
}

void ZRJob::onPreparationRead()
{
    // Cleared at once, because control() and onStall() take a set m_preparation to mean that
    // nothing has been sent yet.
    ZRReadRequest *request = m_preparation;
    m_preparation = nullptr;
    if (!request)
        return;
    request->deleteLater();
    // The job may have ended while the read was under way, for example as Lost when the link
    // dropped.
    if (m_state != Starting)
        return;
    if (!m_link || !m_link->driver()) {
        end(Refused, tr("The cutter is not connected."));
        return;
    }
    ZRDeviceInterface *driver = m_link->driver();
    const QStringList missing = request->unanswered();
    const bool areaKnown = !missing.contains(QLatin1String("WORKAREA_X")) && !missing.contains(QLatin1String("WORKAREA_Y"))
                           && driver->property_ptr("WORKAREA_X") && driver->property_ptr("WORKAREA_Y");
    if (!m_link->isUp()) {
        end(Refused, tr("The link was lost before the job was sent: %1.").arg(m_link->reasonText()));
        return;
    }
    // Kept even when the check is overridden, so that workAreaMm() can still tell it.
    if (areaKnown) {
        m_workArea = QSizeF(ZRValueCheck::displayText(driver->property_ptr("WORKAREA_X")).toDouble(),
                            ZRValueCheck::displayText(driver->property_ptr("WORKAREA_Y")).toDouble());
    }
    if (!m_options.ignoreWorkArea) {
        if (!areaKnown) {
            end(Refused, tr("The cutter did not report its work area, so the job cannot be checked against "
                            "it; nothing was sent."));
            return;
        }
        const QString problem = m_file.workAreaProblem(m_workArea);
        if (!problem.isEmpty()) {
            end(Refused, tr("%1 Nothing was sent; override the work-area check to cut it anyway.").arg(problem));
            return;
        }
    }
    // The cutter runs at its register values in mm/s.
    const ZRDeviceProperty *cut = driver->property_ptr("SP2_SPEED");
    const ZRDeviceProperty *travel = driver->property_ptr("PU_SPEED");
    // Without both speeds, or with a cutting speed of 0, the estimate stays -1. Adding 0.5 rounds
    // to the nearest second: 10.4 s for each of 3 copies is 31.2, plus 0.5 is 31.7, stored as 31.
    if (cut && travel && !missing.contains(QLatin1String("SP2_SPEED")) && !missing.contains(QLatin1String("PU_SPEED"))
        && cut->value().toDouble() > 0)
        m_estimate = int(m_file.estimatedSeconds(cut->value().toDouble(), travel->value().toDouble()) * m_copies + 0.5);
    send();
}

void ZRJob::send()
{
    ZRDeviceInterface *driver = m_link->driver();
    // The calls below can lead back into this object: the job may be deleted or ended, or the
    // driver deleted, before they return. The guards are tested after each step.
    const QPointer<ZRJob> alive(this);
    const QPointer<ZRDeviceInterface> driverAlive(driver);
    auto set = [&](const char *key, const QVariant &value) {
        // A record the driver lacks is skipped and does not stop the job.
        if (ZRDeviceProperty *record = driver->property_ptr(key))
            record->setValue(value);
        // The order matters: m_state may be read only once alive shows that this object still
        // exists.
        return alive && driverAlive && m_state == Starting;
    };
    // The chain stops at the first false, so no further record is written for a job that is over.
    // m_sent is still false then, and closing such a job makes no stopTask() call.
    if (!set("TASK_MODE", m_options.qrCode ? 1 : 0)
        || !set(m_options.qrCode ? "QRCODE_COPIES" : "TASK_COPIES", m_copies)
        // What the cloud's records read of the job.
        || !set("TASK_FILE_INFO", m_file.taskFileInfo()) || !set("FILE_PREVIEW", m_file.filePreview()))
        return;
    // Set before the driver starts the job, so that an end arriving from inside startTask()
    // already finds a record to close.
    m_sent = true;
    m_clock.start();
    if (m_options.qrCode) {
        driver->startTask();
        if (!alive || !driverAlive || m_state != Starting)
            return;
        // A QR-code job's start sends only its copies; the job data follows.
        if (ZRDeviceProperty *qr = driver->property_ptr("QR_PLT")) {
            qr->setValue(m_file.text());
            if (!alive || !driverAlive)
                return;
            m_link->send(qr->set_cmd_bytes());
        }
    } else {
        // The other way round from a QR-code job: the data is handed over first, then the job is
        // started.
        driver->setPlt(m_file.text());
        if (!alive || !driverAlive || m_state != Starting)
            return;
        driver->startTask();
    }
    // If a report has already moved the job on from inside the calls above, onReport() has set the
    // timer as that state needs.
    if (alive && m_state == Starting)
        m_stall.start(m_stallLimit);
}

void ZRJob::pause()
{
    control(PauseCommand);
}

void ZRJob::resume()
{
    control(ResumeCommand);
}

void ZRJob::stop()
{
    control(StopCommand);
}

void ZRJob::control(Command command)
{
    // Reports the failure one turn later, so the caller's pause(), resume() or stop() returns
    // before commandFinished() arrives. m_command is left alone, so a refused second command does
    // not disturb the waiting one.
    auto failLater = [this](const QString &error) {
        m_error = error;
        QMetaObject::invokeMethod(this, [this] { emit commandFinished(false, m_state); }, Qt::QueuedConnection);
    };
    if (m_command != NoCommand) {
        failLater(tr("Another job command is waiting for the cutter's answer."));
        return;
    }
    if (!m_link || !m_link->isUp() || !m_link->driver()) {
        failLater(tr("The cutter is not connected."));
        return;
    }
    // Already so: nothing to send.
    if ((command == PauseCommand && m_state == Paused) || (command == ResumeCommand && m_state == Running)) {
        QMetaObject::invokeMethod(this, [this] { emit commandFinished(true, m_state); }, Qt::QueuedConnection);
        return;
    }
    if (m_state == Starting && command == StopCommand) {
        // Not yet sent (still reading the work area): simply not started.
        if (m_preparation) {
            // If the request still finishes before it is deleted, onPreparationRead() finds
            // m_preparation null and returns.
            m_preparation->deleteLater();
            m_preparation = nullptr;
            // The state is read when the queued call runs, so it is the Stopped set by end()
            // below. Queued before the close, it also arrives ahead of closed().
            QMetaObject::invokeMethod(this, [this] { emit commandFinished(true, m_state); }, Qt::QueuedConnection);
            end(Stopped, tr("Stopped before it was sent."));
            return;
        }
    }
    const char *key = command == PauseCommand ? "TASK_PAUSE" : command == ResumeCommand ? "TASK_RESUME" : "TASK_STOP";
    ZRDeviceProperty *record = m_link->driver()->property_ptr(key);
    if (!record) {
        failLater(tr("This driver has no job command %1.").arg(QString::fromLatin1(key)));
        return;
    }
    // Set before sending, so that an answer arriving from inside send() finds its command. Idle in
    // m_commandReported stands for no useful report yet.
    m_command = command;
    m_commandReported = Idle;
    m_commandTimer.start(m_commandTimeout);
    m_link->send(record->set_cmd_bytes());
}

void ZRJob::onCommandTimeout()
{
    if (m_command == NoCommand)
        return;
    // If a pause was sent and the cutter went on reporting a cutting job, the text names that
    // state. Without such a report, an active job that has reported before is named by its own
    // state.
    if (m_commandReported != Idle || (m_cutterStatus >= 0 && isActive()))
        m_error = tr("The cutter did not take the command: it reports the job %1.")
                      .arg(stateText(m_commandReported != Idle ? m_commandReported : m_state));
    else
        m_error = tr("The cutter reports no job.");
    finishCommand(false);
}

void ZRJob::finishCommand(bool ok)
{
    // Cleared before the signal, so that a handler can give the next command at once.
    m_command = NoCommand;
    m_commandTimer.stop();
    State reported = m_state;
    // With no active job of ours, m_state says nothing about what the cutter runs. Its last report
    // is translated instead: another session's job paused at 40 percent gives Paused even if
    // m_state is Idle.
    if (!isActive() && m_cutterStatus >= 0) {
        ZRProtocol::ProgressReport r;
        r.status = m_cutterStatus;
        r.percent = m_exactPercent;
        reported = stateOfReport(r);
    }
    emit commandFinished(ok, reported);
}

void ZRJob::onMessage(int kind, const QString &text)
{
    if (kind != ZRDeviceInterface::DevTasK)
        return;
    // A text that does not parse changes nothing, not even the stall countdown.
    const ZRProtocol::ProgressReport report = ZRProtocol::ProgressReport::parse(text);
    if (report.valid)
        onReport(report);
}

void ZRJob::onReport(const ZRProtocol::ProgressReport &report)
{
    const QPointer<ZRJob> alive(this);
    const State reported = stateOfReport(report);
    // Taken before the switch, because end() makes isActive() false while the rest of this report
    // still has to be handled.
    const bool ours = isActive();
    m_cutterStatus = report.status;
    // With neither a job of ours nor a waiting command, the figures stay as the last job left
    // them.
    if (ours || m_command != NoCommand) {
        // Held within 0 to 100; the whole percent is cut off, not rounded, so 99.7 shows as 99.
        m_exactPercent = qBound(0.0, report.percent, 100.0);
        m_percent = int(m_exactPercent);
        m_finished = report.finished;
        // A report without a copy count leaves the number ordered.
        if (report.copies > 0)
            m_copies = report.copies;
        m_cutterElapsed = report.elapsedSeconds;
        m_cutterRemaining = report.remainingSeconds;
        m_cutterFileName = report.fileName;
    }

    if (ours) {
        switch (reported) {
        case Running:
            if (m_pausedSince.isValid()) {
                m_pausedMs += m_pausedSince.elapsed();
                m_pausedSince.invalidate();
            }
            // Stalls are counted while the cutter says it cuts, from its last report.
            m_stall.start(m_stallLimit);
            setState(Running);
            break;
        case Paused:
            m_stall.stop();
            // Repeated reports of the same pause must not restart its clock.
            if (!m_pausedSince.isValid())
                m_pausedSince.start();
            setState(Paused);
            break;
        case Stopped:
            end(Stopped, tr("The cutter stopped the job at %1 percent (%2 of %3 copies).")
                             .arg(m_percent).arg(m_finished).arg(m_copies));
            break;
        case Finished:
            end(Finished);
            break;
        default:
            // Idle before it began is the cutter still taking the job; idle
            // after it began is a job that ended early.
            if (m_state != Starting)
                end(Stopped, tr("The cutter went idle at %1 percent (%2 of %3 copies).")
                                 .arg(m_percent).arg(m_finished).arg(m_copies));
            break;
        }
        if (!alive)
            return;
        emit progressChanged();
        if (!alive)
            return;
    }

    if (m_command != NoCommand) {
        const Command command = m_command;
        // A stop also succeeds when the cutter reports Idle or Finished: either way the job no
        // longer runs.
        const bool ok = (command == PauseCommand && reported == Paused)
                        || (command == ResumeCommand && reported == Running)
                        || (command == StopCommand && (reported == Stopped || reported == Idle || reported == Finished));
        // A report sent before the cutter took the command may still come
        // in: only the time limit decides that the cutter refused.
        m_commandReported = reported;
        // A job that has ended cannot reach the state asked for: a pause overtaken by the job's
        // finish fails here without waiting for the time limit.
        if (ok)
            finishCommand(true);
        else if (hasEnded())
            finishCommand(false);
    }
}

void ZRJob::onLinkState(int state)
{
    if (state == ZRLink::Connected)
        return;
    const QPointer<ZRJob> alive(this);
    // The waiting command is answered before the job is ended, and its handler may delete this
    // object.
    if (m_command != NoCommand) {
        m_error = tr("The link was lost: %1.").arg(m_link ? m_link->reasonText() : QString());
        finishCommand(false);
        if (!alive)
            return;
    }
    if (isActive())
        end(Lost, tr("The link was lost at %1 percent (%2 of %3 copies): %4.")
                      .arg(m_percent)
                      .arg(m_finished)
                      .arg(m_copies)
                      .arg(m_link ? m_link->reasonText() : tr("the link was closed")));
}

void ZRJob::onStall()
{
    // Dividing by 1000.0 keeps fractions: a limit of 500 ms is shown as 0.5 s.
    if (m_state == Running)
        end(Lost, tr("The cutter reported nothing for %1 s while cutting, at %2 percent (%3 of %4 copies).")
                      .arg(m_stallLimit / 1000.0)
                      .arg(m_percent)
                      .arg(m_finished)
                      .arg(m_copies));
    else if (m_state == Starting && !m_preparation)
        end(Lost, tr("The cutter did not start the job within %1 s.").arg(m_stallLimit / 1000.0));
}

void ZRJob::setState(State state, const QString &error)
{
    // An empty error keeps the earlier text, except at Starting, which begins with none. This
    // comes before the comparison below, so a second refusal updates the text although no signal
    // follows.
    if (!error.isEmpty() || state == Starting)
        m_error = error;
    if (state == m_state)
        return;
    m_state = state;
    // Leaving a pause adds its length to the total, or elapsedSeconds() would go on counting it as
    // pause.
    if (m_pausedSince.isValid() && state != Paused) {
        m_pausedMs += m_pausedSince.elapsed();
        m_pausedSince.invalidate();
    }
    emit stateChanged(state);
}

void ZRJob::end(State state, const QString &error)
{
    m_stall.stop();
    if (state == Finished) {
        m_percent = 100;
        m_exactPercent = 100;
    }
    const QPointer<ZRJob> alive(this);
    setState(state, error);
    if (alive)
        close();
}

void ZRJob::close()
{
    // A repeated call while the close is queued does nothing, so closed() is not emitted twice.
    if (!m_open || m_closing)
        return;
    // The work record is filed under the cutter's cloud id: wait for the
    // registration to settle (it has its own time limit).
    if (m_sent && m_cloud && !m_cloud->isSettled() && m_cloud->state() != ZRCloudLink::Off) {
        // Calls close() again once the registration settles; until then m_open and m_sent stay
        // set, isClosed() is false and start() refuses. A job never sent has no work record and
        // does not wait.
        connect(m_cloud, &ZRCloudLink::settled, this, &ZRJob::close, Qt::SingleShotConnection);
        return;
    }
    // The end usually comes from inside the driver's message of the last
    // progress report, which the driver passes on to the cloud only after
    // that message: the record is closed one turn later, so that the
    // cloud's last job report still shows the job as it ended.
    m_closing = true;
    // Copied into the queued call, because m_generation may have moved on by the time it runs.
    const quint32 generation = m_generation;
    QMetaObject::invokeMethod(this, [this, generation] { finishClose(generation); }, Qt::QueuedConnection);
}

void ZRJob::finishClose(quint32 generation)
{
    // A later start() took over: only this job's closed() is still owed.
    const bool current = generation == m_generation;
    if (current && !m_closing)
        return;
    const bool sent = current && m_sent;
    // When a later start() took over, the flags belong to the new job and must stay. That happens
    // only after a job of which nothing was sent, so there is no record to close either.
    if (current) {
        // Cleared before the driver call and the signal, so that a handler of closed() sees
        // isClosed() true and may start the next job.
        m_closing = false;
        m_open = false;
        m_sent = false;
    }
    const QPointer<ZRJob> alive(this);
    if (sent && m_link && m_link->driver())
        m_link->driver()->stopTask();
    if (alive)
        emit closed();
}
