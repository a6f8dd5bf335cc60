/*
 * Adapts the job-file measurement to the simulator's pen-down and pen-up lengths.
 */
#include "Hpgl.h"

#include "ZRJobFile.h"

namespace sim {

HpglPath measureHpgl(QByteArrayView hpgl)
{
    const ZRJobFile::Measure measure = ZRJobFile::measure(hpgl);
    return {measure.penDownUnits, measure.penUpUnits};
}

} // namespace sim
