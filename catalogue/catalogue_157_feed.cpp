#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"

void ZRCommonInterface::feed_157(ZRDeviceInterface *) {}
void ZRCommonInterface::sp1_157(ZRDeviceInterface *) {}
void ZRCommonInterface::sp2_157(ZRDeviceInterface *) {}
