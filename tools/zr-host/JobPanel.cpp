/*
 * Lets the operator choose a job file, copies and mode, and steers one job over the link. A start
 * passes checks of the connection, the file and the work area before begin hands the file to the
 * job; a job known to be too large raises a question first. Signals from the job, the link and the
 * work-area records all end in refresh, which works out buttons, texts and progress from the
 * current state. A notice, while set, takes the place of the status text.
 */
#include "JobPanel.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "JobPreview.h"
#include "ZRDeviceProperty.h"
#include "ZRLink.h"
#include "ZRRecordIO.h"
#include "ZRRecords.h"
#include "ZRValueCheck.h"

namespace {

const QString WorkAreaX = QStringLiteral("WORKAREA_X");
const QString WorkAreaY = QStringLiteral("WORKAREA_Y");

// "1:05" or "1:02:05".
QString clock(int seconds)
{
    // For 3725 seconds h is 1, m is 62 % 60 = 2 and s is 5; the minutes are padded to "02" only
    // because an hour stands before them.
    const int h = seconds / 3600;
    const int m = (seconds / 60) % 60;
    const int s = seconds % 60;
    const QString minutes = h ? QString::number(m).rightJustified(2, QLatin1Char('0')) : QString::number(m);
    const QString mmss = minutes + QLatin1Char(':') + QString::number(s).rightJustified(2, QLatin1Char('0'));
    return h ? QString::number(h) + QLatin1Char(':') + mmss : mmss;
}

} // namespace

JobPanel::JobPanel(ZRJob *job, ZRLink *link, QWidget *parent)
    : QWidget(parent)
    , m_job(job)
    , m_link(link)
    , m_preview(new JobPreview)
    , m_path(new QLineEdit)
    , m_browse(new QPushButton(tr("Open...")))
    , m_copies(new QSpinBox)
    , m_mode(new QComboBox)
    , m_start(new QPushButton(tr("Start")))
    , m_pause(new QPushButton(tr("Pause")))
    , m_resume(new QPushButton(tr("Resume")))
    , m_stop(new QPushButton(tr("Stop")))
    , m_progress(new QProgressBar)
    , m_status(new QLabel)
    , m_time(new QLabel)
{
    m_path->setObjectName(QStringLiteral("jobFile"));
    m_path->setPlaceholderText(tr("HPGL job file"));
    m_path->setReadOnly(true);
    m_browse->setObjectName(QStringLiteral("browse"));
    m_copies->setObjectName(QStringLiteral("copies"));
    m_copies->setRange(1, 9999);
    m_mode->setObjectName(QStringLiteral("mode"));
    // The position of an entry is its Mode value: setMode selects by it and begin compares it with
    // QrCodeJob, so the order here must follow the enum.
    m_mode->addItem(tr("Plain job"));
    m_mode->addItem(tr("QR-code job"));
    m_start->setObjectName(QStringLiteral("start"));
    m_pause->setObjectName(QStringLiteral("pause"));
    m_resume->setObjectName(QStringLiteral("resume"));
    m_stop->setObjectName(QStringLiteral("stop"));
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_status->setObjectName(QStringLiteral("jobStatus"));
    m_status->setWordWrap(true);
    m_time->setObjectName(QStringLiteral("jobTime"));

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_path, 1);
    fileRow->addWidget(m_browse);

    auto *form = new QFormLayout;
    form->addRow(tr("Job file"), fileRow);
    form->addRow(tr("Copies"), m_copies);
    form->addRow(tr("Mode"), m_mode);

    auto *controls = new QHBoxLayout;
    for (QPushButton *button : {m_start, m_pause, m_resume, m_stop})
        controls->addWidget(button);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(controls);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addWidget(m_time);
    layout->addStretch(1);

    connect(m_browse, &QPushButton::clicked, this, &JobPanel::chooseFile);
    connect(m_start, &QPushButton::clicked, this, &JobPanel::start);
    connect(m_pause, &QPushButton::clicked, this, &JobPanel::pause);
    connect(m_resume, &QPushButton::clicked, this, &JobPanel::resume);
    connect(m_stop, &QPushButton::clicked, this, &JobPanel::stop);
    connect(m_job, &ZRJob::stateChanged, this, &JobPanel::onJobState);
    connect(m_job, &ZRJob::progressChanged, this, &JobPanel::refresh);
    connect(m_job, &ZRJob::commandFinished, this, &JobPanel::onCommandFinished);
    connect(m_job, &ZRJob::closed, this, &JobPanel::refresh);
    connect(m_link, &ZRLink::stateChanged, this, &JobPanel::onLinkState);
    // The work area comes with every answer that brings it: the read at
    // connect, the settings dialog's read, the job's own read at its start.
    for (const QString &key : {WorkAreaX, WorkAreaY})
        if (ZRDeviceProperty *record = ZRRecords::find(m_link->driver(), key))
            connect(record, &ZRDeviceProperty::replied, this, &JobPanel::showWorkArea);
    // Takes over the state the link has now, which no signal will report; a link already up gets
    // its work area read at once.
    onLinkState();
}

JobPanel::~JobPanel()
{
    // The question reports its end to this panel, which must still be whole.
    delete m_question;
    delete m_areaRead;
}

// A file that is not valid is kept too: its path stays on show, the notice gives the reason, and
// refresh holds Start disabled.
bool JobPanel::setJobFile(const QString &path)
{
    m_path->setText(path);
    m_file = ZRJobFile::fromFile(path);
    m_preview->setJob(m_file);
    m_progress->setValue(0);
    m_notice = m_file.isValid() ? QString() : tr("Not a job the cutter can take: %1").arg(m_file.errorString());
    // Makes refresh treat an ended job as Idle, so that "Finished" gives way to "Ready to cut."; a
    // job still active keeps its own words. onJobState clears the flag.
    m_newFile = !m_job->isActive();
    refresh();
    return m_file.isValid();
}

void JobPanel::setCopies(int copies)
{
    m_copies->setValue(copies);
}

void JobPanel::setMode(Mode mode)
{
    m_mode->setCurrentIndex(mode);
}

QString JobPanel::statusText() const
{
    return m_status->text();
}

QString JobPanel::timeText() const
{
    return m_time->text();
}

void JobPanel::chooseFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open job file"), QFileInfo(m_path->text()).path(),
                                                      tr("HPGL files (*.plt *.hpgl);;All files (*)"));
    // A cancelled dialog returns an empty path, and the current file stays.
    if (!path.isEmpty())
        setJobFile(path);
}

void JobPanel::start()
{
    // One job at a time: a second click while the first starts does nothing.
    if (m_job->isActive() || m_question)
        return;
    if (!m_link->isUp()) {
        say(tr("Not started: the cutter is not connected. Connect first."));
        return;
    }
    if (m_path->text().isEmpty()) {
        say(tr("Not started: choose a job file first."));
        return;
    }
    // The file as it is now, in case it changed since it was opened.
    m_file = ZRJobFile::fromFile(m_path->text());
    m_preview->setJob(m_file);
    if (!m_file.isValid()) {
        say(tr("Not started: %1").arg(m_file.errorString()));
        return;
    }
    // With any other result the job starts at once. A misfit that the job then finds itself comes
    // back as Refused, and onJobState asks the same question.
    if (m_preview->fit() == JobPreview::DoesNotFit) {
        askAboutWorkArea(m_file.workAreaProblem(m_preview->workArea()));
        return;
    }
    begin(false);
}

void JobPanel::begin(bool ignoreWorkArea)
{
    ZRJob::Options options;
    options.ignoreWorkArea = ignoreWorkArea;
    options.qrCode = m_mode->currentIndex() == QrCodeJob;
    // Set before the job starts, since onJobState reads it: a refusal after "Cut anyway" must not
    // bring up the same question again.
    m_ignoredWorkArea = ignoreWorkArea;
    // Cleared ahead of the start, so that a notice about a failed start is not wiped out.
    m_notice.clear();
    m_progress->setValue(0);
    m_preview->setProgress(0);
    if (!m_job->start(m_file, m_copies->value(), options))
        say(tr("Not started: %1").arg(m_job->errorString()));
    refresh();
}

// Asked without blocking: the answer arrives through the box's signal.
void JobPanel::askAboutWorkArea(const QString &problem)
{
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Job larger than the work area"),
                                tr("The job does not fit the cutter's work area."), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("workAreaQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(problem + QLatin1Char('\n') + tr("Cut it anyway?"));
    QPushButton *cut = box->addButton(tr("Cut anyway"), QMessageBox::AcceptRole);
    cut->setObjectName(QStringLiteral("cutAnyway"));
    QPushButton *cancel = box->addButton(tr("Do not cut"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("doNotCut"));
    // The default button answers the Return key, so a stray key press leaves the job uncut.
    box->setDefaultButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, cut](QAbstractButton *button) {
        // Cleared before the answer is acted on: the box still exists at this point, and the
        // refresh at the end of begin and say keeps Start disabled as long as m_question is set.
        m_question = nullptr;
        if (button == cut) {
            emit logLine(tr("Cutting a job larger than the work area, as confirmed."));
            begin(true);
        } else {
            say(tr("Not started: the job does not fit the work area."));
        }
    });
    m_question = box;
    // Closed any other way (Escape, the window's close button): not cut.
    connect(box, &QObject::destroyed, this, &JobPanel::refresh);
    // open returns at once with the box still showing; the refresh after it disables Start, as
    // m_question is already set.
    box->open();
    refresh();
}

// The three buttons only pass the wish on. The texts follow when the job reports a new state, or
// through onCommandFinished when the cutter did not comply.
void JobPanel::pause()
{
    m_job->pause();
}

void JobPanel::resume()
{
    m_job->resume();
}

void JobPanel::stop()
{
    m_job->stop();
}

void JobPanel::onJobState(ZRJob::State state)
{
    // The job read a work area the preview did not know, and it does not fit.
    if (state == ZRJob::Refused && !m_ignoredWorkArea && m_file.isValid()) {
        // The area the job has read is tested against the file here. If it is invalid or empty, or
        // the job fits, the refusal had another cause and goes on to the notice below.
        const QSizeF area = m_job->workAreaMm();
        if (area.isValid() && !area.isEmpty() && !m_file.fitsWorkArea(area)) {
            // Lets the next Start find the misfit before it hands over the job.
            m_preview->setWorkArea(area);
            askAboutWorkArea(m_file.workAreaProblem(area));
            return;
        }
    }
    if (state == ZRJob::Refused)
        m_notice = tr("Not started: %1").arg(m_job->errorString());
    else
        m_notice.clear();
    // A change of state is newer than the opened file, so the job's own words are shown again.
    m_newFile = false;
    refresh();
    // Must follow refresh, because the logged line is the status text refresh has just built.
    if (m_job->hasEnded() || state == ZRJob::Refused)
        emit logLine(m_status->text());
}

void JobPanel::onCommandFinished(bool ok, ZRJob::State state)
{
    if (!ok)
        say(tr("The cutter did not do as asked; it reports: %1").arg(ZRJob::stateText(state)));
    refresh();
}

void JobPanel::onLinkState()
{
    if (m_link->isUp()) {
        // A notice such as "Connect first" is out of date once the link is up. When the link goes
        // down, the notice stays.
        m_notice.clear();
        readWorkArea();
    }
    refresh();
}

void JobPanel::readWorkArea()
{
    // Drops a read still under way, so that only the newest one reports.
    delete m_areaRead;
    m_areaRead = ZRRecordIO::read(m_link, {WorkAreaX, WorkAreaY}, 3000);
    connect(m_areaRead, &ZRReadRequest::finished, this, [this] {
        if (m_areaRead && m_areaRead->ok())
            showWorkArea();
        // Not deleted on the spot, because the request is still emitting finished while this runs.
        if (m_areaRead)
            m_areaRead->deleteLater();
    });
}

void JobPanel::showWorkArea()
{
    ZRDeviceProperty *x = ZRRecords::find(m_link->driver(), WorkAreaX);
    ZRDeviceProperty *y = ZRRecords::find(m_link->driver(), WorkAreaY);
    if (!x || !y)
        return;
    const QSizeF area(ZRValueCheck::displayText(x).toDouble(), ZRValueCheck::displayText(y).toDouble());
    if (area.width() > 0 && area.height() > 0)
        m_preview->setWorkArea(area);
    refresh();
}

// The notice has to be set before refresh, which puts it on show.
void JobPanel::say(const QString &text)
{
    m_notice = text;
    emit logLine(text);
    refresh();
}

// Reads everything afresh from the job, the link, the file and the flags, so a slot can call it
// after whatever change it made.
void JobPanel::refresh()
{
    const ZRJob::State state = m_job->state();
    const bool up = m_link->isUp();
    // Until the last job's record is closed a start would be refused.
    m_start->setEnabled(up && m_job->isClosed() && !m_question && m_file.isValid());
    m_pause->setEnabled(state == ZRJob::Running);
    m_resume->setEnabled(state == ZRJob::Paused);
    m_stop->setEnabled(m_job->isActive());
    // File, copies and mode are locked while a job is active: begin reads them once, and a later
    // change would not reach the running job.
    m_browse->setEnabled(!m_job->isActive());
    m_copies->setEnabled(!m_job->isActive());
    m_mode->setEnabled(!m_job->isActive());

    const int percent = m_job->percent();
    // The copy being cut is one more than those finished, held between 1 and the total. Of 3
    // copies, 0 finished gives 1, and 3 finished gives min(4, 3) = 3; a total of 0 still gives 1.
    const QString copy = QString::number(qMin(m_job->finishedCopies() + 1, qMax(1, m_job->copies())));
    const QString copies = QString::number(m_job->copies());
    const QString pct = QString::number(percent);
    QString words;
    // With a new file opened, the last job's end is no longer the news.
    const ZRJob::State shown = m_newFile && m_job->hasEnded() ? ZRJob::Idle : state;
    // The buttons above go by the real state; only the texts treat an ended job as Idle.
    switch (shown) {
    case ZRJob::Idle:
    case ZRJob::Refused:
        // Names the first obstacle, in the same order as the checks in start.
        if (!up)
            words = tr("Not connected: connect to the cutter to start a job.");
        else if (!m_file.isValid())
            words = tr("Choose a job file.");
        else if (m_preview->fit() == JobPreview::DoesNotFit)
            words = tr("The job does not fit the work area; Start asks before cutting it.");
        else
            words = tr("Ready to cut.");
        break;
    case ZRJob::Starting:
        words = tr("Starting the job...");
        break;
    case ZRJob::Running:
        words = tr("Cutting copy %1 of %2: %3 percent.").arg(copy, copies, pct);
        break;
    case ZRJob::Paused:
        words = tr("Paused at %1 percent, copy %2 of %3: waiting for Resume or Stop.").arg(pct, copy, copies);
        break;
    case ZRJob::Stopped:
        // Counts the finished copies and not the one being cut: a stop during copy 2 of 3 reads
        // "after 1 of 3 copies".
        words = tr("Stopped at %1 percent, after %2 of %3 copies.")
                    .arg(pct, QString::number(m_job->finishedCopies()), copies);
        break;
    case ZRJob::Finished:
        // The count fills %n and lets a translation choose between its singular and plural forms.
        words = tr("Finished: %n copies cut.", nullptr, m_job->copies());
        break;
    case ZRJob::Lost:
        // Both values go in through one arg call, so a "%1" inside the error text is left as it
        // is.
        words = tr("Lost at %1 percent: %2").arg(pct, m_job->errorString());
        break;
    }
    // The cutter's name for the job goes in by concatenation: it may hold "%1".
    QString text = words;
    if (shown != ZRJob::Idle && shown != ZRJob::Refused && !m_job->fileName().isEmpty())
        text = m_job->fileName() + QStringLiteral(": ") + words;
    // A notice replaces the whole text, the job's name included.
    if (!m_notice.isEmpty())
        text = m_notice;
    m_status->setText(text);

    m_progress->setValue(percent);
    m_preview->setProgress(percent);
    const int elapsed = m_job->elapsedSeconds();
    const int remaining = m_job->remainingSeconds();
    if (state == ZRJob::Running || state == ZRJob::Paused) {
        // A negative time counts as not known: without a remaining time only the elapsed one
        // appears, and without an elapsed one the line is empty.
        if (remaining >= 0 && elapsed >= 0)
            m_time->setText(tr("Elapsed %1, about %2 left.").arg(clock(elapsed), clock(remaining)));
        else if (elapsed >= 0)
            m_time->setText(tr("Elapsed %1.").arg(clock(elapsed)));
        else
            m_time->setText(QString());
    } else if (shown != ZRJob::Idle && m_job->hasEnded() && elapsed >= 0) {
        // Once a new file is opened, shown is Idle and the last job's time disappears together
        // with its words.
        m_time->setText(tr("Took %1.").arg(clock(elapsed)));
    } else {
        m_time->setText(QString());
    }
}
