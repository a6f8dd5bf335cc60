// The model's jog mapping.
#include "ZRVLT6150MAXCam.h"

// This cutter takes x from the first argument and y from the second; a
// negative step is 100 with bit 15 set (32868).
void ZRVLT6150MAXCam::move(int x, int y)
{
    auto jogValue = [](int step) { return step > 0 ? 100 : step < 0 ? 32868 : 0; };
    jog("MOVE_X", jogValue(x), "MOVE_Y", jogValue(y));
}
