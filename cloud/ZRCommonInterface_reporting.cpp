// Job reports and work records.
#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"

void ZRCommonInterface::device_task_to_cloud() {}
void ZRCommonInterface::device_task_record_to_cloud() {}
