// Frame reassembly and reply dispatch.
#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"

void ZRCommonInterface::decode_buffer() {}
void ZRCommonInterface::decode_cmd(QString) {}
void ZRCommonInterface::decode_cmd(QString, QString &, int &, QString &) {}
