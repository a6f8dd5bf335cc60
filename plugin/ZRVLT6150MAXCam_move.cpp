// The model's jog mapping.
#include "ZRVLT6150MAXCam.h"
#include "ZRDeviceProperty.h"

void ZRVLT6150MAXCam::move(int, int) {}
