/*
 * Turns job reports into a redrawn bar, text lines or JSON lines, as the style chosen at
 * construction says. update() stores the report in m_last, which draw() and the next comparison
 * use; tick() refreshes just the times in it. end() closes the bar's line, so it belongs after the
 * last draw and before other output.
 */
#include "ProgressDisplay.h"

#include <QJsonDocument>
#include <QJsonObject>

ProgressDisplay::ProgressDisplay(QTextStream &out, Style style)
    : m_out(out), m_style(style)
{
}

QString ProgressDisplay::clock(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("--:--");
    const QLatin1Char zero('0');
    // 3725 seconds give "1:02:05" and 125 give "02:05"; a negative count, meaning unknown, gives
    // dashes.
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, zero).arg(seconds % 60, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, zero).arg(seconds % 60, 2, 10, zero);
}

void ProgressDisplay::update(const JobProgress &progress)
{
    // sameReport() leaves the times out, so passing seconds alone print no new line.
    const bool changed = !m_seen || !progress.sameReport(m_last);
    m_seen = true;
    m_last = progress;
    m_last.percent = qBound(0, progress.percent, 100);
    if (m_style == Terminal) {
        draw();
    } else if (changed && m_style == Lines) {
        m_out << QStringLiteral("progress %1%  copies %2/%3  %4  elapsed %5  remaining %6\n")
                     .arg(m_last.percent).arg(m_last.finished).arg(m_last.copies).arg(m_last.state,
                          clock(m_last.elapsedSeconds), clock(m_last.remainingSeconds));
        m_out.flush();
    } else if (changed) {
        QJsonObject line{{QStringLiteral("event"), QStringLiteral("progress")},
                         {QStringLiteral("state"), m_last.state},
                         {QStringLiteral("percent"), m_last.percent},
                         {QStringLiteral("finished"), m_last.finished},
                         {QStringLiteral("copies"), m_last.copies}};
        // A time still at -1 is left out of the object rather than sent as a number.
        if (m_last.elapsedSeconds >= 0)
            line.insert(QStringLiteral("elapsed"), m_last.elapsedSeconds);
        if (m_last.remainingSeconds >= 0)
            line.insert(QStringLiteral("remaining"), m_last.remainingSeconds);
        m_out << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) << "\n";
        m_out.flush();
    }
}

void ProgressDisplay::tick(const JobProgress &progress)
{
    if (m_style != Terminal)
        return;
    m_last.elapsedSeconds = progress.elapsedSeconds;
    m_last.remainingSeconds = progress.remainingSeconds;
    draw();
}

void ProgressDisplay::draw()
{
    const int width = 30;
    // Whole-number division: 45 percent of 30 gives 13 marks and 17 dots.
    const int filled = m_last.percent * width / 100;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'));
    // The carriage return goes back over the old bar, and the escape sequence at the end erases
    // what a longer one left behind.
    m_out << QStringLiteral("\r[%1] %2%  copies %3/%4  %5  %6, %7 left\x1b[K")
                 .arg(bar).arg(m_last.percent, 3).arg(m_last.finished).arg(m_last.copies)
                 .arg(m_last.state, clock(m_last.elapsedSeconds), clock(m_last.remainingSeconds));
    m_out.flush();
    m_drawn = true;
}

void ProgressDisplay::end()
{
    if (m_drawn) {
        m_out << "\n";
        m_out.flush();
    }
    m_drawn = false;
}
