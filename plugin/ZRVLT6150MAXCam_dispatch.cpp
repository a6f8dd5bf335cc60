// The model's reply handler: two-field CCMD replies first.
#include "ZRVLT6150MAXCam.h"

#include "ZRDeviceProperty.h"
#include "ZRDriverScope.h"

void ZRVLT6150MAXCam::decode_cmd(QString frame)
{
    const QStringList parts = frame.split(QLatin1Char(';'));
    if (parts.size() < 3)
        return;

    if (parts.at(1) == QLatin1String("CCMD")) {
        const QStringList fields = parts.at(2).split(QLatin1Char(','));
        if (fields.size() == 2) {
            // Code and one text: a read value under a get code, or the cutter's
            // answer to a write under a set code. Read codes are tested first,
            // so a code that both reads and writes is taken as a read.
            const int code = fields.at(0).toInt(nullptr, 10);
            const QString &value = fields.at(1);
            const ZRDriverScope scope(this);
            if (ZRDeviceProperty *record = record_for_reply(CCMD, code)) {
                if (record->get_cmd_int() == code) {
                    record->set_decode(QList<QString>{value});
                    emit record->replied();
                } else
                    record->ret_Status(value.toInt(nullptr, 10));
            }
            // A replied or retStatus handler may delete the driver.
            if (!scope)
                return;
        }
    }
    ZRCommonInterface::decode_cmd(frame);
}
