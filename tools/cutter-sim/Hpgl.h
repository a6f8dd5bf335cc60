#pragma once

#include <QByteArrayView>

namespace sim {

// Path lengths of an HPGL job in plotter units (0.025 mm), measured in one
// pass: PU and PD lift and lower the pen and may carry points, PA and PR move
// absolute and relative, IN resets. Other instructions are skipped.
struct HpglPath
{
    double penDown = 0;
    double penUp = 0;
};

HpglPath measureHpgl(QByteArrayView hpgl);

constexpr double MillimetresPerPlotterUnit = 0.025;

} // namespace sim
