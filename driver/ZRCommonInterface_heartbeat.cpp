// Device timer: heartbeat and watchdog.
#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"

void ZRCommonInterface::slot_device_timer() {}
void ZRCommonInterface::heartbeat_switch(bool) {}
void ZRCommonInterface::start_device_timer() {}
void ZRCommonInterface::stop_device_timer() {}
void ZRCommonInterface::stamp_receipt() {}
void ZRCommonInterface::end_silent_link() {}
