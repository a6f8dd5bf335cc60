#pragma once

#include <QString>
#include <QTextStream>

// One moment of a job as zrctl shows it.
struct JobProgress
{
    QString state;        // "running", "paused", ...
    int percent = 0;
    int finished = 0;
    int copies = 0;
    qint64 elapsedSeconds = -1; // -1: not started yet
    qint64 remainingSeconds = -1; // -1: not known yet

    bool sameReport(const JobProgress &other) const
    {
        return state == other.state && percent == other.percent && finished == other.finished && copies == other.copies;
    }
};

// Shows a job's progress: one redrawn bar on a terminal, one line per change
// otherwise (logs and pipes get no control characters), or one JSON object
// per change.
class ProgressDisplay
{
public:
    enum Style { Terminal, Lines, Json };
    ProgressDisplay(QTextStream &out, Style style);

    void update(const JobProgress &progress);
    // Redraws the clock on a terminal; nothing for lines and JSON.
    void tick(const JobProgress &progress);
    // Leaves the bar's line so that the next output starts on a fresh one.
    void end();

    static QString clock(qint64 seconds);

private:
    void draw();

    QTextStream &m_out;
    Style m_style;
    JobProgress m_last;
    bool m_seen = false;
    bool m_drawn = false;
};
