// Cloud device registration.
#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"

void ZRCommonInterface::setNuvelaCloud(NuvelaCloud *, QString) {}
void ZRCommonInterface::cloud_device_get(QJsonObject) {}
void ZRCommonInterface::cloud_device_model_get(QJsonObject) {}
void ZRCommonInterface::cloud_device_new(QJsonObject) {}
void ZRCommonInterface::cloud_device_update(QJsonObject) {}
void ZRCommonInterface::cloud_device_workrecord(QJsonObject) {}
int ZRCommonInterface::device_model_number(const QString &) { return 0; }
void ZRCommonInterface::on_cloud_device_get(int, const QByteArray &) {}
void ZRCommonInterface::on_cloud_device_model_get(int, const QByteArray &, bool) {}
void ZRCommonInterface::on_cloud_device_new(int, const QByteArray &, bool) {}
