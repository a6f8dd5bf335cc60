#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "ZRJob.h"
#include "ZRJobFile.h"

class JobPreview;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class ZRLink;
class ZRReadRequest;

// Runs cutting jobs through the host library's job: a job file with a copy
// count, plain or as a QR-code job; pause, resume and stop. The buttons
// follow the link and the job: Start only while connected and no job runs,
// Pause while cutting, Resume while paused, Stop while a job is on the
// cutter. The panel tells the job's state in words with the copies, a
// progress bar and the time left, and keeps a preview of the job file,
// drawn against the cutter's work area, that follows the progress. A job
// that does not fit the work area is only started once the operator
// confirms it.
class JobPanel : public QWidget
{
    Q_OBJECT
public:
    enum Mode { PlainJob = 0, QrCodeJob = 1 };

    JobPanel(ZRJob *job, ZRLink *link, QWidget *parent = nullptr);
    ~JobPanel() override;

    // Loads the file and shows it in the preview; false (with the reason in
    // the status text) when it is not a job the cutter can take.
    bool setJobFile(const QString &path);
    void setCopies(int copies);
    void setMode(Mode mode);

    ZRJob *job() const { return m_job; }
    const ZRJobFile &jobFile() const { return m_file; }
    JobPreview *preview() const { return m_preview; }
    QProgressBar *progressBar() const { return m_progress; }
    QString statusText() const;
    QString timeText() const;
    QPushButton *startButton() const { return m_start; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *resumeButton() const { return m_resume; }
    QPushButton *stopButton() const { return m_stop; }
    // The open question whether to cut a job that does not fit; null when none.
    QMessageBox *workAreaQuestion() const { return m_question; }
    bool jobActive() const { return m_job->isActive(); }

public slots:
    void chooseFile();
    void start();
    void pause();
    void resume();
    void stop();

signals:
    // A line for the message log.
    void logLine(const QString &text);

private:
    void begin(bool ignoreWorkArea);
    void askAboutWorkArea(const QString &problem);
    void onJobState(ZRJob::State state);
    void onCommandFinished(bool ok, ZRJob::State state);
    void onLinkState();
    void readWorkArea();
    void showWorkArea();
    void refresh();
    void say(const QString &text);

    ZRJob *m_job;
    ZRLink *m_link;
    ZRJobFile m_file;
    JobPreview *m_preview;
    QLineEdit *m_path;
    QPushButton *m_browse;
    QSpinBox *m_copies;
    QComboBox *m_mode;
    QPushButton *m_start;
    QPushButton *m_pause;
    QPushButton *m_resume;
    QPushButton *m_stop;
    QProgressBar *m_progress;
    QLabel *m_status;
    QLabel *m_time;
    QPointer<QMessageBox> m_question;
    QPointer<ZRReadRequest> m_areaRead;
    QString m_notice;          // why the last Start did nothing; cleared by the next change
    bool m_ignoredWorkArea = false;
    bool m_newFile = false;    // a file opened since the last job ended: its outcome is old news
};
