/*
 * Splits the comma-separated text of a progress message into a ProgressReport, which keeps its
 * defaults when the text is not such a report.
 */
#include "ZRProtocol.h"

#include <QStringList>

namespace ZRProtocol {

ProgressReport ProgressReport::parse(const QString &text)
{
    ProgressReport report;
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() < 9 || fields.at(0).toInt() != Progress)
        return report;
    report.valid = true;
    report.status = fields.at(1).toInt();
    report.fileName = fields.at(2);
    report.copies = fields.at(3).toInt();
    report.finished = fields.at(4).toInt();
    report.percent = fields.at(5).toDouble();
    bool ok = false;
    const double elapsed = fields.at(6).toDouble(&ok);
    // A time that is negative or no number leaves the -1 in place; "12.9" becomes 12, since int()
    // cuts the fraction.
    if (ok && elapsed >= 0)
        report.elapsedSeconds = int(elapsed);
    const double remaining = fields.at(7).toDouble(&ok);
    if (ok && remaining >= 0)
        report.remainingSeconds = int(remaining);
    return report;
}

} // namespace ZRProtocol
