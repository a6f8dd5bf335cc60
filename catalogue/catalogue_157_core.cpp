#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"

void ZRCommonInterface::init157(ZRDeviceInterface *) {}
