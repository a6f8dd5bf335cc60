// Job start and stop, jog moves, job progress.
#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"

void ZRCommonInterface::startTask() {}
void ZRCommonInterface::stopTask() {}
void ZRCommonInterface::move(int, int) {}
void ZRCommonInterface::decode_task(QString) {}
