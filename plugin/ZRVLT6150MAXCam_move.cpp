// The model's jog mapping.
#include "ZRVLT6150MAXCam.h"

#include <QPointer>

#include "ZRDeviceProperty.h"

// This cutter takes x from the first argument and y from the second; a
// negative step is 100 with bit 15 set (32868).
void ZRVLT6150MAXCam::move(int x, int y)
{
    auto jogValue = [](int step) { return step > 0 ? 100 : step < 0 ? 32868 : 0; };
    const struct { const char *key; int value; } axes[] = {
        {"MOVE_X", jogValue(x)},
        {"MOVE_Y", jogValue(y)},
    };
    const QPointer<ZRVLT6150MAXCam> alive(this);
    for (const auto &axis : axes) {
        ZRDeviceProperty *record = property_ptr(axis.key);
        if (!record)
            continue;
        record->setValue(axis.value);
        if (!alive) // deleted by a valueChanged handler
            return;
        sendCMD(record->set_cmd_bytes());
    }
}
