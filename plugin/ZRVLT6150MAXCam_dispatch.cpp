// The model's reply handler: two-field CCMD replies first.
#include "ZRVLT6150MAXCam.h"
#include "ZRDeviceProperty.h"

void ZRVLT6150MAXCam::decode_cmd(QString frame)
{
    ZRCommonInterface::decode_cmd(frame);
}
