/*
 * Draws a parsed job file scaled into the widget and writes its extent and whether it fits
 * underneath. setJob(), setWorkArea() and setProgress() only store state and ask for a repaint;
 * paintEvent() works the whole picture out again from the stored job, work area and percentage.
 * fit() decides the scene, the red outline, the small overview and the text colour, so these agree
 * with each other. Geometry stays in millimetres with y up until the transform from fitInto() maps
 * it to pixels.
 */
#include "JobPreview.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Adds up the segments in the unit of the points. No point or a single point gives 0, since the
// loop starts at the second one.
double lengthOf(const QPolygonF &points)
{
    double length = 0;
    for (qsizetype i = 1; i < points.size(); ++i)
        length += QLineF(points.at(i - 1), points.at(i)).length();
    return length;
}

// The first `length` millimetres of a polyline.
QPolygonF head(const QPolygonF &points, double length)
{
    QPolygonF out;
    if (points.isEmpty())
        return out;
    out << points.first();
    // For (0,0), (10,0), (10,10) and a length of 15, the first segment is taken whole and leaves
    // 5; the second is cut at 5/10, so the result ends at (10,5).
    for (qsizetype i = 1; i < points.size() && length > 0; ++i) {
        const QLineF segment(points.at(i - 1), points.at(i));
        if (segment.length() <= length) {
            out << points.at(i);
            length -= segment.length();
        } else {
            // The segment is longer than the positive rest here, so the divisor cannot be zero.
            out << segment.pointAt(length / segment.length());
            length = 0;
        }
    }
    return out;
}

const QColor CutColour(0x20, 0x20, 0x20);
const QColor CreaseColour(0x6a, 0x1b, 0x9a);
// The creasing tool sits in holder 1 (pen 1), the knife in holder 2.
constexpr int CreasePen = 1;
const QColor DoneColour(0x2e, 0x7d, 0x32);
const QColor TravelColour(0xb0, 0xb0, 0xb0);
const QColor AreaColour(0x1e, 0x88, 0xe5);
const QColor TooLargeColour(0xd3, 0x2f, 0x2f);

} // namespace

JobPreview::JobPreview(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void JobPreview::setJob(const ZRJobFile &job)
{
    // Swapping an invalid file for an empty one lets the loop below and paintEvent() run over the
    // paths without a case of their own.
    m_job = job.isValid() ? job : ZRJobFile();
    m_penDownLength = 0;
    for (const ZRJobFile::Path &path : m_job.paths())
        if (path.penDown)
            m_penDownLength += lengthOf(path.points);
    // Progress belongs to the previous job and would colour the new strokes as done.
    m_percent = 0;
    update();
}

void JobPreview::clearJob()
{
    setJob(ZRJobFile());
}

JobPreview::Fit JobPreview::fit() const
{
    // A default QSizeF is -1 × -1 and counts as empty, so an area that was never set gives
    // FitUnknown and not DoesNotFit.
    if (!m_job.isValid() || m_workArea.isEmpty())
        return FitUnknown;
    return m_job.fitsWorkArea(m_workArea) ? Fits : DoesNotFit;
}

void JobPreview::setWorkArea(const QSizeF &mm)
{
    m_workArea = mm;
    update();
}

void JobPreview::setProgress(int percent)
{
    // A report of 120 counts as 100 and one of -1 as 0; a repeated value costs no repaint.
    percent = qBound(0, percent, 100);
    if (percent == m_percent)
        return;
    m_percent = percent;
    update();
}

QString JobPreview::extentText() const
{
    if (!m_job.isValid())
        return tr("No job file.");
    const QRectF extent = m_job.extentMm();
    return tr("Extent %1 × %2 mm, from (%3, %4) mm")
        .arg(QString::number(extent.width(), 'f', 1), QString::number(extent.height(), 'f', 1),
             QString::number(extent.left(), 'f', 1), QString::number(extent.top(), 'f', 1));
}

QString JobPreview::fitText() const
{
    const QString area = QString::number(m_workArea.width(), 'f', 0) + QStringLiteral(" × ")
        + QString::number(m_workArea.height(), 'f', 0);
    switch (fit()) {
    case Fits:
        return tr("Fits the work area of %1 mm.").arg(area);
    case DoesNotFit:
        return tr("Does not fit: %1").arg(m_job.workAreaProblem(m_workArea));
    case FitUnknown:
        break;
    }
    // FitUnknown has two causes. Without a work area the operator is told so; with an area but no
    // job the line stays empty, because extentText() already says that there is no file.
    return m_workArea.isEmpty() ? tr("The cutter's work area is not known yet.") : QString();
}

namespace {

// Maps `scene` (mm, y up) centred into `canvas` (pixels, y down).
QTransform fitInto(const QRectF &scene, const QRectF &canvas)
{
    // The smaller ratio keeps both sides inside: a scene of 300 × 200 in a canvas of 600 × 600
    // gives min(2, 3) = 2 pixels per millimetre. The scene must have a width and a height, as both
    // are divisors.
    const double scale = std::min(canvas.width() / scene.width(), canvas.height() / scene.height());
    QTransform toScreen;
    // QTransform applies the last call first: a point is moved so that the scene's centre is the
    // origin, then scaled with y flipped, then moved to the canvas centre.
    toScreen.translate(canvas.center().x(), canvas.center().y());
    toScreen.scale(scale, -scale);
    toScreen.translate(-scene.center().x(), -scene.center().y());
    return toScreen;
}

} // namespace

void JobPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().base());

    const QFontMetrics metrics = fontMetrics();
    // One line for the extent and two for the fit text, which may wrap.
    const int textHeight = 3 * metrics.lineSpacing() + 6;
    const QRectF canvas = QRectF(rect()).adjusted(8, 8, -8, -8 - textHeight);
    const bool haveArea = !m_workArea.isEmpty();
    const QRectF area(QPointF(0, 0), m_workArea);
    const QRectF travel = m_job.isValid() ? m_job.travelExtentMm() : QRectF();

    // A job that fits is drawn as large as the widget allows, with the bed
    // in a small overview; one that does not fit is drawn with the whole bed,
    // so that the overhang shows.
    QRectF scene;
    if (m_job.isValid() && fit() != DoesNotFit) {
        // A job of 100 × 50 mm gets 6 mm on each side. The margin also gives height to a job that
        // is one straight horizontal line, whose scene would otherwise be empty and not drawn.
        const double margin = 0.06 * std::max(travel.width(), travel.height());
        scene = travel.adjusted(-margin, -margin, margin, margin);
    } else if (m_job.isValid()) {
        scene = travel.united(area);
    } else if (haveArea) {
        scene = area;
    }

    // Guards the divisions in fitInto(): the scene is empty when nothing is known, and the canvas
    // shrinks to nothing in a widget hardly taller than its texts.
    if (!scene.isEmpty() && canvas.width() > 0 && canvas.height() > 0) {
        const QTransform toScreen = fitInto(scene, canvas);
        painter.save();
        // The bed can be far larger than a job drawn to fill the canvas; without the clip its
        // outline would run across the texts.
        painter.setClipRect(canvas);
        if (haveArea) {
            painter.setPen(QPen(AreaColour, 1.5, Qt::DashLine));
            painter.setBrush(QColor(AreaColour.red(), AreaColour.green(), AreaColour.blue(), 18));
            painter.drawRect(toScreen.mapRect(area));
        }

        // Millimetres still to be coloured, used up stroke by stroke in file order. With 400 mm of
        // pen-down paths at 50 percent this is 200: a first stroke of 150 is coloured whole, a
        // second of 250 for its first 50, and later ones not at all.
        double done = m_penDownLength * m_percent / 100.0;
        for (const ZRJobFile::Path &stroke : m_job.paths()) {
            const QPolygonF screen = toScreen.map(stroke.points);
            if (!stroke.penDown) {
                painter.setPen(QPen(TravelColour, 1, Qt::DotLine));
                painter.drawPolyline(screen);
                continue;
            }
            if (stroke.pen == CreasePen)
                painter.setPen(QPen(CreaseColour, 1.6, Qt::DashLine));
            else
                painter.setPen(QPen(CutColour, 1.6));
            painter.drawPolyline(screen);
            if (done > 0) {
                const double length = lengthOf(stroke.points);
                // Wider than the cut and crease pens, so it covers the stroke just drawn beneath
                // it.
                painter.setPen(QPen(DoneColour, 3.2));
                painter.drawPolyline(toScreen.map(head(stroke.points, std::min(done, length))));
                done -= length;
            }
        }

        if (fit() == DoesNotFit) {
            painter.setPen(QPen(TooLargeColour, 2));
            // The bed's translucent brush is still set and would fill the rectangle.
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(toScreen.mapRect(travel));
        }
        // Lifts the clip, since the texts lie below the canvas.
        painter.restore();

        // The overview: where the job lies on the bed.
        if (m_job.isValid() && haveArea && fit() == Fits) {
            // A canvas of 400 × 300 gets a square of 84 pixels in its top right corner.
            const double side = std::min(canvas.width(), canvas.height()) * 0.28;
            const QRectF box(canvas.right() - side, canvas.top(), side, side);
            const QTransform toBox = fitInto(area, box.adjusted(4, 4, -4, -4));
            painter.setPen(QPen(palette().color(QPalette::Mid), 1));
            painter.setBrush(palette().base());
            painter.drawRect(box);
            painter.setPen(QPen(AreaColour, 1));
            painter.setBrush(QColor(AreaColour.red(), AreaColour.green(), AreaColour.blue(), 18));
            painter.drawRect(toBox.mapRect(area));
            painter.setPen(Qt::NoPen);
            painter.setBrush(CutColour);
            QRectF where = toBox.mapRect(m_job.extentMm());
            // Seen however small it is.
            if (where.width() < 2)
                where.setWidth(2);
            // Moving the top keeps the bottom edge in place, as setWidth() keeps the left one, so
            // a tiny job grows from its own lower left corner.
            if (where.height() < 2)
                where.setTop(where.bottom() - 2);
            painter.drawRect(where);
        }
    }

    // The texts under the drawing.
    QRectF text(8, height() - textHeight, width() - 16, textHeight - 4);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, extentText());
    // Only the top moves down, which leaves the remaining height for the fit text to wrap in.
    text.adjust(0, metrics.lineSpacing(), 0, 0);
    painter.setPen(fit() == DoesNotFit ? TooLargeColour : palette().color(QPalette::Text));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, fitText());
}
