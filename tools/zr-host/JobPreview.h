#pragma once

#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

// The job file drawn before and during the cut, in millimetres with the y
// axis up as on the bed: pen-down paths dark, pen-up travel light and
// dashed, the work area outlined, the job's extent written below. A job that
// does not fit the work area is flagged in red. While the job runs, the part
// of the pen-down length that the cutter reports done is drawn in its own
// colour.
class JobPreview : public QWidget
{
    Q_OBJECT
public:
    struct Stroke
    {
        QPolygonF points; // mm
        bool penDown = true;
    };
    enum Fit { FitUnknown, Fits, DoesNotFit };

    explicit JobPreview(QWidget *parent = nullptr);

    void setJob(const QList<Stroke> &strokes, const QRectF &extentMm);
    void clearJob();
    // An empty size: the work area is not known (not read yet).
    void setWorkArea(const QSizeF &mm);
    void setFit(Fit fit);
    void setProgress(int percent);

    bool hasJob() const { return !m_strokes.isEmpty(); }
    Fit fit() const { return m_fit; }
    int progress() const { return m_percent; }
    QSizeF workArea() const { return m_workArea; }
    // The texts under the drawing, for the operator and for tests.
    QString extentText() const;
    QString fitText() const;

    QSize sizeHint() const override { return {320, 320}; }
    QSize minimumSizeHint() const override { return {160, 160}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Stroke> m_strokes;
    QRectF m_extent;
    QSizeF m_workArea;
    Fit m_fit = FitUnknown;
    int m_percent = 0;
    double m_penDownLength = 0;
};
