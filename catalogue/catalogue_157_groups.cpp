#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"

void ZRCommonInterface::camera_offset_157(ZRDeviceInterface *) {}
void ZRCommonInterface::tool_space_157(ZRDeviceInterface *) {}
void ZRCommonInterface::info_157(ZRDeviceInterface *) {}
void ZRCommonInterface::move_157(ZRDeviceInterface *) {}
void ZRCommonInterface::scale_157(ZRDeviceInterface *) {}
void ZRCommonInterface::work_area_157(ZRDeviceInterface *) {}
