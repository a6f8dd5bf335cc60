#include "ProgressDisplay.h"

ProgressDisplay::ProgressDisplay(QTextStream &out, bool terminal)
    : m_out(out), m_terminal(terminal)
{
}

QString ProgressDisplay::clock(qint64 milliseconds)
{
    const qint64 seconds = milliseconds / 1000;
    const QLatin1Char zero('0');
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, zero).arg(seconds % 60, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, zero).arg(seconds % 60, 2, 10, zero);
}

void ProgressDisplay::start(int copies)
{
    m_copies = copies;
    m_clock.start();
    if (m_terminal)
        draw();
}

void ProgressDisplay::update(int percent, int finished, int copies)
{
    percent = qBound(0, percent, 100);
    const bool changed = !m_seen || percent != m_percent || finished != m_finished || copies != m_copies;
    m_seen = true;
    m_percent = percent;
    m_finished = finished;
    m_copies = copies;
    if (m_terminal) {
        draw();
    } else if (changed) {
        m_out << QStringLiteral("progress %1%  copies %2/%3  elapsed %4\n")
                     .arg(m_percent).arg(m_finished).arg(m_copies).arg(clock(elapsedMs()));
        m_out.flush();
    }
}

void ProgressDisplay::tick()
{
    if (m_terminal)
        draw();
}

void ProgressDisplay::draw()
{
    const int width = 30;
    const int filled = m_percent * width / 100;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'));
    m_out << QStringLiteral("\r[%1] %2%  copies %3/%4  %5\x1b[K")
                 .arg(bar).arg(m_percent, 3).arg(m_finished).arg(m_copies).arg(clock(elapsedMs()));
    m_out.flush();
    m_drawn = true;
}

void ProgressDisplay::end()
{
    if (m_terminal && m_drawn) {
        m_out << "\n";
        m_out.flush();
    }
    m_drawn = false;
}
