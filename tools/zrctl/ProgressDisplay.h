#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>

// Shows a job's progress: one redrawn bar on a terminal, one line per
// change otherwise (logs and pipes get no control characters).
class ProgressDisplay
{
public:
    ProgressDisplay(QTextStream &out, bool terminal);

    // Starts the clock; the total shows the copies asked for until the cutter reports.
    void start(int copies);
    void update(int percent, int finished, int copies);
    // Redraws the elapsed time on a terminal; nothing for plain output.
    void tick();
    // Leaves the bar's line so that the next output starts on a fresh one.
    void end();

    qint64 elapsedMs() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }
    int percent() const { return m_percent; }
    int finished() const { return m_finished; }
    int copies() const { return m_copies; }
    bool seen() const { return m_seen; }

    static QString clock(qint64 milliseconds);

private:
    void draw();

    QTextStream &m_out;
    bool m_terminal;
    QElapsedTimer m_clock;
    int m_percent = 0;
    int m_finished = 0;
    int m_copies = 0;
    bool m_seen = false;
    bool m_drawn = false;
};
