#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"

void ZRCommonInterface::init437(ZRDeviceInterface *) {}
void ZRCommonInterface::camera_offset_437(ZRDeviceInterface *) {}
void ZRCommonInterface::info_437(ZRDeviceInterface *) {}
void ZRCommonInterface::scale_437(ZRDeviceInterface *) {}
void ZRCommonInterface::work_area_437(ZRDeviceInterface *) {}
