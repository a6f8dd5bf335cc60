#pragma once

#include <QByteArrayView>

#include "ZRProtocol.h"

namespace sim {

// Path lengths of an HPGL job in plotter units (0.025 mm), measured by the
// host library's job-file code, as the cutter reads what it is sent.
struct HpglPath
{
    double penDown = 0;
    double penUp = 0;
};

HpglPath measureHpgl(QByteArrayView hpgl);

constexpr double MillimetresPerPlotterUnit = ZRProtocol::MillimetresPerPlotterUnit;

} // namespace sim
