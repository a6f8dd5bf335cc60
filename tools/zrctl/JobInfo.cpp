/*
 * Measures an HPGL text in one pass without drawing it. The scan finds two-letter instructions,
 * keeps the knife state, the coordinate mode and the position between them, and feeds each lowered
 * move into a running length and an Extent. Sums stay in plotter units until the end, so rounding
 * to millimetres happens once per result and does not build up over many short moves.
 */
#include "JobInfo.h"

#include <cmath>
#include <limits>

namespace {

constexpr double MillimetresPerUnit = 0.025;

bool isLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool startsNumber(QChar c) { return (c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.'; }

// The limits start at opposite extremes so that the first point replaces all four. The empty flag
// keeps those extremes out of the result when nothing was cut.
struct Extent
{
    double minX = std::numeric_limits<double>::max();
    double minY = std::numeric_limits<double>::max();
    double maxX = std::numeric_limits<double>::lowest();
    double maxY = std::numeric_limits<double>::lowest();
    bool empty = true;

    void add(double x, double y)
    {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        empty = false;
    }
};

int millimetres(double units)
{
    return int(std::lround(units * MillimetresPerUnit));
}

} // namespace

QJsonObject jobFileInfo(QStringView hpgl)
{
    double cut = 0;
    Extent extent;
    bool down = false;
    bool relative = false;
    double x = 0, y = 0;

    qsizetype i = 0;
    const qsizetype n = hpgl.size();
    while (i < n) {
        // An instruction needs two letters in a row. Separators, stray digits and a lone letter
        // are stepped over one character at a time.
        if (!isLetter(hpgl[i]) || i + 1 >= n || !isLetter(hpgl[i + 1])) {
            ++i;
            continue;
        }
        const QString op = hpgl.mid(i, 2).toString().toUpper();
        i += 2;
        if (op == QLatin1String("LB")) {
            while (i < n && hpgl[i] != u'\x03')
                ++i;
            // Steps past the terminator. A label without one runs to the end of the text, and the
            // outer loop then stops.
            ++i;
            continue;
        }
        const bool moves = op == QLatin1String("PU") || op == QLatin1String("PD") || op == QLatin1String("PA")
                           || op == QLatin1String("PR");
        if (op == QLatin1String("PU"))
            down = false;
        else if (op == QLatin1String("PD"))
            down = true;
        else if (op == QLatin1String("PA"))
            relative = false;
        else if (op == QLatin1String("PR"))
            relative = true;
        else if (op == QLatin1String("IN")) {
            down = relative = false;
            x = y = 0;
        }

        // The instruction's parameters run to ";" or the next instruction.
        double pair[2];
        int count = 0;
        while (i < n && hpgl[i] != u';' && !isLetter(hpgl[i])) {
            if (!moves || !startsNumber(hpgl[i])) {
                ++i;
                continue;
            }
            // A sign counts only as the first character of a number, so "10-5" is read as 10 and
            // then -5.
            qsizetype end = i + 1;
            while (end < n && ((hpgl[end] >= u'0' && hpgl[end] <= u'9') || hpgl[end] == u'.'))
                ++end;
            bool ok = false;
            const double value = hpgl.mid(i, end - i).toDouble(&ok);
            i = end;
            if (!ok)
                continue;
            pair[count++] = value;
            if (count < 2)
                continue;
            // Two numbers make one point, and a number left over at the end of the instruction is
            // dropped. From 0,0 with the knife down, "PD400,0,400,200" cuts 400 + 200 = 600 units,
            // reported as 15 mm, with a width of 10 mm and a height of 5 mm.
            count = 0;
            const double nx = relative ? x + pair[0] : pair[0];
            const double ny = relative ? y + pair[1] : pair[1];
            if (down) {
                // The start point is added as well, because the knife may have arrived there
                // lifted, in which case it is not in the extent yet.
                extent.add(x, y);
                extent.add(nx, ny);
                cut += std::hypot(nx - x, ny - y);
            }
            x = nx;
            y = ny;
        }
    }
    const double width = extent.empty ? 0 : extent.maxX - extent.minX;
    const double height = extent.empty ? 0 : extent.maxY - extent.minY;
    return QJsonObject{
        {QStringLiteral("path_length"), millimetres(cut)},
        {QStringLiteral("width"), millimetres(width)},
        {QStringLiteral("heigth"), millimetres(height)},
    };
}
