/*
 * Reads HPGL text into pen paths, lengths and extents, and works out from them whether a job fits,
 * how long it takes and how it looks. One template function, scan, walks the text and tracks pen,
 * position and label terminator, while the sink passed to it chooses what to keep: LengthSink sums
 * lengths in plotter units, PathSink also builds paths and converts to millimetres. parse scans
 * strictly and stores paths, extents and lengths only when no problem was met, so a refused job
 * has an error text and no geometry. measure scans leniently and keeps the lengths. Fit, time and
 * preview are computed from what parse stored.
 */
#include "ZRJobFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPen>
#include <QSet>

#include <cmath>

#include "ZRProtocol.h"

namespace {

// PathSink multiplies by this factor as moves arrive; LengthSink leaves it out. At 0.025 mm per
// unit, 400 units become 10 mm.
constexpr double Mm = ZRProtocol::MillimetresPerPlotterUnit;

// Plain ASCII tests, independent of the locale: a byte of 0x80 or above is neither letter nor
// digit, so a strict scan stops at it outside label and comment text.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A byte that would cut the job's frame short on the cutter.
bool isFrameByte(char c) { return c == ZRProtocol::Stx || c == ZRProtocol::Etx; }

// The instructions of HPGL and HPGL/2 a job file may hold; anything else
// is not a plotter file.
bool knownInstruction(char a, char b)
{
    // Built on the first call and shared by later ones. Entries are upper case, so the caller
    // folds both letters first.
    static const QSet<QByteArray> known = [] {
        QSet<QByteArray> set;
        const char *const list[] = {
            "AA", "AC", "AD", "AF", "AH", "AP", "AR", "AS", "AT", "BF", "BL", "BP", "BR", "BZ", "CA", "CC", "CF",
            "CI", "CM", "CO", "CP", "CR", "CS", "CT", "CV", "DC", "DF", "DI", "DL", "DP", "DR", "DS", "DT", "DV",
            "EA", "EC", "EP", "ER", "ES", "EW", "FI", "FN", "FP", "FR", "FS", "FT", "GC", "GM", "GP", "IM", "IN",
            "IP", "IR", "IV", "IW", "KY", "LA", "LB", "LM", "LO", "LT", "MC", "MG", "MT", "NP", "NR", "OA", "OC",
            "OD", "OE", "OF", "OG", "OH", "OI", "OK", "OL", "OO", "OP", "OS", "OT", "OW", "PA", "PB", "PC", "PD",
            "PE", "PG", "PM", "PP", "PR", "PS", "PT", "PU", "PW", "QL", "RA", "RF", "RO", "RP", "RR", "RT", "SA",
            "SB", "SC", "SD", "SG", "SI", "SL", "SM", "SP", "SR", "SS", "ST", "SU", "SV", "TD", "TL", "TR", "UC",
            "UF", "UL", "VA", "VN", "VS", "WD", "WG", "WU", "XT", "YT"};
        for (const char *name : list)
            set.insert(QByteArray(name));
        return set;
    }();
    // These two characters have no terminating zero, so the length goes along explicitly.
    const char name[2] = {a, b};
    return known.contains(QByteArray(name, 2));
}

// What stopped a strict scan, with enough detail for parse to word the message.
struct Problem
{
    enum Kind { None, Empty, Binary, Unknown, Label, FrameByte, NoInstruction };
    Kind kind = None;
    // Counted in bytes from the start of the text; for Empty and NoInstruction it equals the
    // text's size.
    qsizetype offset = 0;
    unsigned char byte = 0;
    // Filled for Unknown alone, with the two letters as the file spells them, not folded to upper
    // case.
    QByteArray instruction;
};

// One pass over the text; the sink hears every move (in plotter units) and
// pen selection. Returns the first problem met.
// Strict: the first problem ends the scan. Lenient (how a cutter reads what
// it is sent): bytes that start no instruction are skipped, unknown
// instructions are read like any other, and a label runs to its terminator.
template <typename Sink>
Problem scan(QByteArrayView hpgl, Sink &sink, int *instructions, bool strict)
{
    Problem problem;
    const char *const begin = hpgl.data();
    const char *p = begin;
    const char *const end = p + hpgl.size();
    // The same starting state that IN restores: pen up, absolute coordinates, head at the origin,
    // labels ended by ETX. x and y stay absolute plotter units even while relative is set.
    bool penDown = false;
    bool relative = false;
    double x = 0, y = 0;
    char terminator = ZRProtocol::Etx;
    int count = 0;

    // Fills the shared problem and returns a copy. A position at the end of the text has no byte
    // to read, so byte becomes 0 there.
    auto fail = [&](Problem::Kind kind, const char *at) {
        problem.kind = kind;
        problem.offset = at - begin;
        problem.byte = at < end ? static_cast<unsigned char>(*at) : 0;
        return problem;
    };
    // Steps over a text up to and over until (or to the end). Returns where a
    // strict scan met a frame byte inside it, nullptr when it met none.
    auto skipText = [&](char until) -> const char * {
        // A missing terminator is not a problem: the text then swallows the rest of the job. When
        // a frame byte is met, p stays on it.
        while (p < end && *p != until) {
            if (strict && isFrameByte(*p))
                return p;
            ++p;
        }
        if (p < end)
            ++p;
        return nullptr;
    };

    while (p < end) {
        const char c = *p;
        if (isBlank(c) || c == ';' || c == ',') {
            ++p;
            continue;
        }
        // Lenient reading finds its footing again one byte at a time: in "7PU" the 7 is dropped
        // and PU is read next. Past this point a lenient scan has two letters at p, so the two
        // checks below concern strict scans.
        if (!strict && (!isLetter(c) || p + 1 >= end || !isLetter(p[1]))) {
            ++p;
            continue;
        }
        if (isFrameByte(c))
            return fail(Problem::FrameByte, p);
        if (!isLetter(c) || p + 1 >= end || !isLetter(p[1]))
            return fail(Problem::Binary, p);
        const char a = upper(p[0]);
        const char b = upper(p[1]);
        if (strict && !knownInstruction(a, b)) {
            fail(Problem::Unknown, p);
            problem.instruction = QByteArray(p, 2);
            return problem;
        }
        const char *const start = p;
        p += 2;
        ++count;
        // Updated at each instruction rather than at the end, so the caller also has the count
        // reached when the scan stops early.
        if (instructions)
            *instructions = count;

        // With ETX as terminator the label would have to contain a frame byte. Refusing it here,
        // at the offset of the LB itself, lets parse advise a DT instead of reporting a stray
        // control byte.
        if (a == 'L' && b == 'B') {
            // The label text runs to the terminator and may hold anything printable.
            if (strict && terminator == ZRProtocol::Etx)
                return fail(Problem::Label, start);
            if (const char *bad = skipText(terminator))
                return fail(Problem::FrameByte, bad);
            continue;
        }
        // The terminator is the byte directly after DT, whatever it is, even a letter. "DT@;"
        // makes it '@', while "DT;" or a DT followed by a blank goes back to ETX.
        if (a == 'D' && b == 'T') {
            // DTt[,mode]; a bare DT restores ETX.
            if (p < end && *p != ';' && !isBlank(*p)) {
                terminator = *p;
                if (strict && isFrameByte(terminator))
                    return fail(Problem::FrameByte, p);
                ++p;
            } else {
                terminator = ZRProtocol::Etx;
            }
            // Passes over the optional mode and stops before the next instruction.
            while (p < end && *p != ';' && !isLetter(*p))
                ++p;
            continue;
        }
        // The quoted text is skipped whole because its letters would otherwise be read as
        // instructions: CO"PD400,0" must not move the head. Without an opening quote, reading
        // resumes right here.
        if ((a == 'C' && b == 'O') || (a == 'W' && b == 'D')) {
            // A comment or a text: a quoted string.
            while (p < end && isBlank(*p))
                ++p;
            if (p < end && *p == '"') {
                ++p;
                if (const char *bad = skipText('"'))
                    return fail(Problem::FrameByte, bad);
            }
            continue;
        }

        // These four take coordinate pairs, and each pair moves the head with the current pen and
        // mode. From the origin, "PD;PA400,0;PR0,400;" goes to (400, 0) and then (400, 400), 800
        // units with the pen down.
        const bool moves = a == 'P' && (b == 'U' || b == 'D' || b == 'A' || b == 'R');
        if (a == 'P' && b == 'U')
            penDown = false;
        else if (a == 'P' && b == 'D')
            penDown = true;
        else if (a == 'P' && b == 'A')
            relative = false;
        else if (a == 'P' && b == 'R')
            relative = true;
        else if (a == 'I' && b == 'N') {
            // The jump to the origin is not reported to the sink, so it adds no length. The next
            // move starts from (0, 0).
            penDown = relative = false;
            x = y = 0;
            terminator = ZRProtocol::Etx;
        }

        // Parameters: numbers separated by commas or blanks, up to ";" or
        // the next instruction.
        double numbers[2];
        // Coordinates wait here until a pair is complete, and held returns to 0 at two, which
        // keeps the index inside the array. An odd number left over is dropped: "PD10;" lowers the
        // pen without a move.
        int held = 0;
        double first = 0;
        bool any = false;
        // Stops on a letter without consuming it, so instructions may follow each other with no
        // semicolon, as in "PU0,0PD400,0".
        while (p < end && *p != ';' && !isLetter(*p)) {
            const char d = *p;
            if (isBlank(d) || d == ',') {
                ++p;
                continue;
            }
            // A character that passes this test is consumed below as sign, digit or point, so the
            // loop always advances. A lone "-" or "." reads as 0.
            if (!(isDigit(d) || d == '-' || d == '+' || d == '.')) {
                if (!strict) {
                    ++p;
                    continue;
                }
                if (isFrameByte(d))
                    return fail(Problem::FrameByte, p);
                return fail(Problem::Binary, p);
            }
            double sign = 1;
            if (d == '-' || d == '+') {
                sign = d == '-' ? -1 : 1;
                ++p;
            }
            double value = 0;
            while (p < end && isDigit(*p))
                value = value * 10 + (*p++ - '0');
            // Each decimal digit counts a tenth of the one before: "1.25" is 1 + 2 * 0.1 + 5 *
            // 0.01.
            if (p < end && *p == '.') {
                ++p;
                double scale = 0.1;
                while (p < end && isDigit(*p)) {
                    value += (*p++ - '0') * scale;
                    scale /= 10;
                }
            }
            value *= sign;
            if (!any)
                first = value;
            any = true;
            // Other instructions have their numbers checked and dropped, apart from the first,
            // which SP needs.
            if (!moves)
                continue;
            numbers[held++] = value;
            if (held == 2) {
                const double nx = relative ? x + numbers[0] : numbers[0];
                const double ny = relative ? y + numbers[1] : numbers[1];
                sink.move(x, y, nx, ny, penDown);
                x = nx;
                y = ny;
                held = 0;
            }
        }
        // SP without a number selects pen 0.
        if (a == 'S' && b == 'P')
            sink.pen(any ? int(first) : 0);
    }
    if (count == 0)
        return fail(hpgl.isEmpty() ? Problem::Empty : Problem::NoInstruction, end);
    return problem;
}

struct LengthSink
{
    ZRJobFile::Measure measure;
    void move(double x, double y, double nx, double ny, bool down)
    {
        (down ? measure.penDownUnits : measure.penUpUnits) += std::hypot(nx - x, ny - y);
    }
    void pen(int) {}
};

// A bounding box grown point by point. The empty flag lets the first point set all four sides;
// starting from zeros would pull the origin into every box, so a cut from 10 to 20 would appear to
// begin at 0.
struct Extent
{
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool empty = true;
    void add(double x, double y)
    {
        if (empty) {
            minX = maxX = x;
            minY = maxY = y;
            empty = false;
            return;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // The smaller y becomes the rectangle's top, so top() is the lowest position on the table and
    // bottom() the highest.
    QRectF rect() const { return empty ? QRectF() : QRectF(QPointF(minX, minY), QPointF(maxX, maxY)); }
};

struct PathSink
{
    QList<ZRJobFile::Path> paths;
    Extent cut, travel;
    double down = 0, up = 0;
    int currentPen = 0;

    // The head starts at the origin, so travel includes it even for a job that never goes back
    // there. The cut extent gets no such point.
    PathSink() { travel.add(0, 0); }

    void move(double x, double y, double nx, double ny, bool penDown)
    {
        const QPointF from(x * Mm, y * Mm), to(nx * Mm, ny * Mm);
        (penDown ? down : up) += std::hypot(nx - x, ny - y) * Mm;
        travel.add(to.x(), to.y());
        if (penDown) {
            cut.add(from.x(), from.y());
            cut.add(to.x(), to.y());
        }
        // A path continues while pen state, selected pen and position all carry over. The position
        // differs after an IN, which jumps without a move. Each path gets its start and then at
        // least one end, so it holds two points or more, and renderPreview relies on that when it
        // takes the first.
        if (paths.isEmpty() || paths.last().penDown != penDown || paths.last().pen != currentPen
            || paths.last().points.last() != from) {
            ZRJobFile::Path path;
            path.penDown = penDown;
            path.pen = currentPen;
            path.points << from;
            paths.append(path);
        }
        paths.last().points << to;
    }
    // Takes effect with the next move, which then opens a new path if the number changed.
    void pen(int selected) { currentPen = selected; }
};

} // namespace

ZRJobFile::Measure ZRJobFile::measure(QByteArrayView hpgl)
{
    // No counter is passed and the returned problem is dropped: the lengths cover whatever moves
    // could be read.
    LengthSink sink;
    scan(hpgl, sink, nullptr, false);
    return sink.measure;
}

ZRJobFile::ZRJobFile() = default;

ZRJobFile ZRJobFile::fromFile(const QString &path)
{
    ZRJobFile job;
    // Set before the checks, so a refused job still tells which file it was.
    job.m_fileName = QFileInfo(path).fileName();
    const QFileInfo info(path);
    if (!info.exists()) {
        job.m_error = tr("The job file %1 does not exist.").arg(path);
        return job;
    }
    if (!info.isFile()) {
        job.m_error = tr("The job file %1 is not a regular file.").arg(path);
        return job;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        job.m_error = tr("Cannot read the job file %1: %2").arg(path, file.errorString());
        return job;
    }
    job.m_data = file.readAll();
    if (job.parse())
        return job;
    // parse leaves only the reason in m_error; the path is put in front of it here. Both texts go
    // into one arg call, so a "%2" inside the path is not mistaken for a placeholder.
    job.m_error = tr("The job file %1 was refused: %2").arg(path, job.m_error);
    return job;
}

ZRJobFile ZRJobFile::fromData(const QByteArray &data, const QString &fileName)
{
    ZRJobFile job;
    job.m_fileName = fileName;
    job.m_data = data;
    // The result is not returned, so callers ask isValid(). The message has no file name in front,
    // unlike the one from fromFile.
    job.parse();
    return job;
}

// Expects m_data to be set. Each refusal returns before the geometry is stored, leaving m_valid
// false.
bool ZRJobFile::parse()
{
    PathSink sink;
    const Problem problem = scan(m_data, sink, &m_instructions, true);
    const QString at = QString::number(problem.offset);
    switch (problem.kind) {
    case Problem::None:
        break;
    case Problem::Empty:
        m_error = tr("the file is empty.");
        return false;
    case Problem::NoInstruction:
        m_error = tr("it holds no HPGL instruction.");
        return false;
    case Problem::Binary:
        // Written as two hex digits, so byte 7 appears as 0x07.
        m_error = tr("it is not an HPGL file (byte 0x%1 at offset %2).")
                      .arg(QString::number(problem.byte, 16).rightJustified(2, QLatin1Char('0')), at);
        return false;
    case Problem::Unknown:
        m_error = tr("it is not an HPGL file (unknown instruction \"%1\" at offset %2).")
                      .arg(QString::fromLatin1(problem.instruction), at);
        return false;
    case Problem::Label:
        m_error = tr("the LB label at offset %1 ends with ETX (0x03), which the command frame cannot carry; "
                     "change the label terminator with DT (for example DT@;) before the label.")
                      .arg(at);
        return false;
    case Problem::FrameByte:
        m_error = tr("it holds the control byte %1 at offset %2, which the command frame cannot carry.")
                      .arg(problem.byte == 0x02 ? QStringLiteral("STX (0x02)") : QStringLiteral("ETX (0x03)"), at);
        return false;
    }
    m_paths = std::move(sink.paths);
    m_cutExtent = sink.cut.rect();
    m_travelExtent = sink.travel.rect();
    m_penDown = sink.down;
    m_penUp = sink.up;
    m_valid = true;
    return true;
}

double ZRJobFile::estimatedSeconds(double cutSpeedMmS, double travelSpeedMmS) const
{
    // Plain length over speed, without acceleration or pen lifts: 1000 mm cut at 100 mm/s and 500
    // mm travelled at 250 mm/s give 10 + 2 = 12 seconds.
    double seconds = 0;
    if (cutSpeedMmS > 0)
        seconds += m_penDown / cutSpeedMmS;
    if (travelSpeedMmS > 0)
        seconds += m_penUp / travelSpeedMmS;
    return seconds;
}

bool ZRJobFile::fitsWorkArea(const QSizeF &area) const
{
    return workAreaProblem(area).isEmpty();
}

QString ZRJobFile::workAreaProblem(const QSizeF &area) const
{
    // A job refused by parse returns its refusal message, so fitsWorkArea says no for it too.
    if (!m_valid)
        return m_error;
    // Travel rather than cut, because the head must stay on the table with the pen up as well.
    const QRectF r = m_travelExtent;
    // A hundredth of a millimetre of slack for rounding.
    constexpr double Slack = 0.01;
    if (r.left() >= -Slack && r.top() >= -Slack && r.right() <= area.width() + Slack
        && r.bottom() <= area.height() + Slack)
        return QString();
    return tr("The job reaches from (%1, %2) to (%3, %4) mm, outside the cutter's work area of %5 x %6 mm.")
        .arg(r.left(), 0, 'f', 1)
        .arg(r.top(), 0, 'f', 1)
        .arg(r.right(), 0, 'f', 1)
        .arg(r.bottom(), 0, 'f', 1)
        .arg(area.width(), 0, 'f', 1)
        .arg(area.height(), 0, 'f', 1);
}

QImage ZRJobFile::renderPreview(const QSize &size, const PreviewOptions &options) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(options.background);
    if (size.isEmpty())
        return image;
    // The travel extent frames the picture even when travel lines are hidden, so the cut keeps its
    // place relative to the origin.
    QRectF bounds = m_travelExtent;
    const QRectF area = options.workAreaMm.isValid() ? QRectF(QPointF(0, 0), options.workAreaMm) : QRectF();
    if (area.isValid())
        bounds = bounds.isNull() ? area : bounds.united(area);
    // Gives up only when both sides are zero. A job that is one straight line still draws: the
    // 1e-9 floor avoids dividing by zero, and the other side sets the scale. A 100 mm horizontal
    // line in 160 x 160 pixels gets 152 / 100 = 1.52.
    if (bounds.width() <= 0 && bounds.height() <= 0)
        return image;
    const double margin = 4;
    const double scale = std::min((size.width() - 2 * margin) / std::max(bounds.width(), 1e-9),
                                  (size.height() - 2 * margin) / std::max(bounds.height(), 1e-9));
    // Millimetres to pixels, y upwards.
    QTransform t;
    // The last call applies first to a point: shift the bounds' corner to zero, scale and flip y,
    // then move to the margin at the bottom left. With scale 1.52 and bounds starting at (0, 0),
    // (100, 0) lands on pixel (156, 156).
    t.translate(margin, size.height() - margin);
    t.scale(scale, -scale);
    t.translate(-bounds.left(), -bounds.top());

    // Segments in pixels, a run of points inside one pixel drawn as one: a
    // large job draws in time proportional to its pixels, not its points.
    QList<QLineF> lines[2];
    for (const Path &path : m_paths) {
        if (!path.penDown && !options.showTravel)
            continue;
        // Index 0 collects travel and 1 the cut, which is drawn later and so lies on top.
        QList<QLineF> &out = lines[path.penDown ? 1 : 0];
        QPointF from = t.map(path.points.first());
        for (qsizetype i = 1; i < path.points.size(); ++i) {
            const QPointF to = t.map(path.points.at(i));
            const bool last = i == path.points.size() - 1;
            // Compared with the last point drawn, not the previous one, so small steps add up: at
            // 0.3 pixels each, the third (0.9) draws a line. The final point is always drawn, so a
            // path ends where it should.
            if (!last && qAbs(to.x() - from.x()) < 0.75 && qAbs(to.y() - from.y()) < 0.75)
                continue;
            out.append(QLineF(from, to));
            from = to;
        }
    }
    QPainter painter(&image);
    // Smooth lines while they are few enough to stay quick.
    painter.setRenderHint(QPainter::Antialiasing, lines[0].size() + lines[1].size() < 20000);
    if (area.isValid()) {
        painter.setPen(QPen(options.workArea, 1, Qt::DashLine));
        painter.drawRect(t.mapRect(area));
    }
    // Width 0 is Qt's cosmetic pen, one pixel wide.
    painter.setPen(QPen(options.travel, 0));
    painter.drawLines(lines[0]);
    painter.setPen(QPen(options.cut, 1.2));
    painter.drawLines(lines[1]);
    painter.end();
    return image;
}

QJsonObject ZRJobFile::taskFileInfo() const
{
    // Built from the cut, not the travel, and rounded to the nearest millimetre with halves going
    // away from zero: 12.5 becomes 13. A refused job gives zeros.
    const QRectF r = m_cutExtent;
    return QJsonObject{
        {QStringLiteral("path_length"), int(std::lround(m_penDown))},
        {QStringLiteral("width"), int(std::lround(r.width()))},
        {QStringLiteral("heigth"), int(std::lround(r.height()))},
    };
}

QByteArray ZRJobFile::filePreview() const
{
    PreviewOptions options;
    options.showTravel = false;
    const QImage image = renderPreview(QSize(160, 160), options);
    QByteArray png;
    // The buffer writes straight into png, so png has to outlive it, and it must be open before
    // the image is saved.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}
