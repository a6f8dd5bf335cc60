#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include "ZRHostGlobal.h"

// One job file, parsed once: HPGL with IN, PU, PD, PA, PR and SP (other
// instructions are taken and skipped; LB labels run to their terminator,
// ETX unless DT changed it). Coordinates are plotter units of 0.025 mm;
// every length and extent here is in millimetres.
//
// A file is refused (isValid() false, errorString() saying why) when it is
// empty, when it holds a byte that HPGL text does not (a binary file), when
// it holds no instruction, and when it holds the frame bytes STX or ETX,
// which no command frame can carry: for an LB label ended by ETX the
// message says to change the terminator with DT.
class ZRHOST_EXPORT ZRJobFile
{
    Q_DECLARE_TR_FUNCTIONS(ZRJobFile)
public:
    // One stretch of the path with the knife down or up.
    struct Path
    {
        bool penDown = false;
        int pen = 0; // the pen (tool) selected with SP
        QPolygonF points;
    };

    // The lengths of a job in plotter units, without keeping its paths, read
    // as a cutter reads what it is sent: bytes that start no instruction are
    // skipped and a label runs to its terminator. The simulator times its
    // jobs with it.
    struct Measure
    {
        double penDownUnits = 0;
        double penUpUnits = 0;
    };
    static Measure measure(QByteArrayView hpgl);

    ZRJobFile();
    static ZRJobFile fromFile(const QString &path);
    static ZRJobFile fromData(const QByteArray &data, const QString &fileName = {});

    bool isValid() const { return m_valid; }
    QString errorString() const { return m_error; }
    QString fileName() const { return m_fileName; }
    // The job text as it goes to the cutter.
    QByteArray data() const { return m_data; }
    QString text() const { return QString::fromLatin1(m_data); }

    // The extent of the pen-down path (what is cut).
    QRectF extentMm() const { return m_cutExtent; }
    // The extent of every position the head is sent to, from the origin on.
    QRectF travelExtentMm() const { return m_travelExtent; }
    double penDownLengthMm() const { return m_penDown; }
    double penUpLengthMm() const { return m_penUp; }
    int instructionCount() const { return m_instructions; }
    const QList<Path> &paths() const { return m_paths; }

    // Seconds to cut at these speeds (mm/s); a speed of 0 or less counts as
    // that part taking no time.
    double estimatedSeconds(double cutSpeedMmS, double travelSpeedMmS) const;

    // Every position the head is sent to lies inside the work area, which
    // runs from the origin to the given width and height.
    bool fitsWorkArea(const QSizeF &workAreaMm) const;
    // Why the job does not fit, for the user; empty when it fits.
    QString workAreaProblem(const QSizeF &workAreaMm) const;

    struct PreviewOptions
    {
        // Outlined when valid, and included in the picture.
        QSizeF workAreaMm;
        QColor background = Qt::white;
        QColor cut = QColor(20, 20, 20);
        QColor travel = QColor(170, 190, 220);
        QColor workArea = QColor(220, 60, 60);
        bool showTravel = true;
    };
    // The job drawn into an image of this size, y upwards as on the table.
    QImage renderPreview(const QSize &size, const PreviewOptions &options) const;
    QImage renderPreview(const QSize &size) const { return renderPreview(size, PreviewOptions()); }

    // What the driver's work record reads from "TASK_FILE_INFO": the cut
    // length and the cut extent in whole millimetres ("path_length",
    // "width", "heigth").
    QJsonObject taskFileInfo() const;
    // The preview the driver sends to the cloud ("FILE_PREVIEW"): a small PNG.
    QByteArray filePreview() const;

private:
    bool parse();

    bool m_valid = false;
    QString m_error;
    QString m_fileName;
    QByteArray m_data;
    QRectF m_cutExtent;
    QRectF m_travelExtent;
    double m_penDown = 0;
    double m_penUp = 0;
    int m_instructions = 0;
    QList<Path> m_paths;
};
