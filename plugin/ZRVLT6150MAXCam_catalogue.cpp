// The model's catalogue and its property lists.
#include "ZRVLT6150MAXCam.h"
#include "ZRDeviceProperty.h"

ZRDeviceInterface *ZRVLT6150MAXCam::initInstance()
{
    auto *driver = new ZRVLT6150MAXCam;
    init157(driver);
    model_rows(driver);
    camera_offset_157(driver);
    tool_space_157(driver);
    info_157(driver);
    move_157(driver);
    scale_157(driver);
    work_area_157(driver);
    return driver;
}

void ZRVLT6150MAXCam::model_rows(ZRDeviceInterface *) {}

QList<QString> ZRVLT6150MAXCam::userProperty() { return {}; }
QList<QString> ZRVLT6150MAXCam::sysProperty() { return {}; }
