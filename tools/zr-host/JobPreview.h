#pragma once

#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "ZRJobFile.h"

// The job file drawn before and during the cut from its parsed paths, in
// millimetres with the y axis up as on the bed: pen-down paths dark, pen-up
// travel light and dotted, the work area outlined, the job's extent written
// below. A job that does not fit the work area is flagged in red. While the
// job runs, the part of the pen-down length that the cutter reports done is
// drawn in its own colour.
class JobPreview : public QWidget
{
    Q_OBJECT
public:
    enum Fit { FitUnknown, Fits, DoesNotFit };

    explicit JobPreview(QWidget *parent = nullptr);

    // An invalid file clears the drawing.
    void setJob(const ZRJobFile &job);
    void clearJob();
    // An empty size: the work area is not known (not read yet).
    void setWorkArea(const QSizeF &mm);
    void setProgress(int percent);

    bool hasJob() const { return m_job.isValid(); }
    // Against the work area, once both are known.
    Fit fit() const;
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
    ZRJobFile m_job;
    QSizeF m_workArea;
    int m_percent = 0;
    double m_penDownLength = 0;
};
