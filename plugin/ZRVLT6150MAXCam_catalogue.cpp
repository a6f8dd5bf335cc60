// The model's catalogue and its property lists.
#include "ZRVLT6150MAXCam.h"
#include "ZRDeviceLog.h"

#include <QDebug>

#include "CatalogueRow.h"
#include "ZRDeviceProperty.h"

using namespace zr::catalogue;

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

void ZRVLT6150MAXCam::model_rows(ZRDeviceInterface *d)
{
    // SP1 creases, SP2 cuts. The speed editors show the device value times 1.5.
    row(d, "SP1_SPEED",       0u, tr("压痕速度"), "(mm/s)", 1,  1,  1, CMD,  {{"widget", "QSpinBox"}, {"max", 1050}, {"min", 10}, {"factor", 1.5}});
    row(d, "SP1_PRESSURE",    0u, tr("压痕压力"), "(gf)",   2,  2,  1, CMD,  {{"widget", "QSpinBox"}, {"max", 750}, {"min", 0}});
    row(d, "SP2_SPEED",       0u, tr("切割速度"), "(mm/s)", 3,  3,  1, CMD,  {{"widget", "QSpinBox"}, {"max", 1050}, {"min", 10}, {"factor", 1.5}});
    row(d, "SP2_PRESSURE",    0u, tr("切割压力"), "(gf)",   4,  4,  1, CMD,  {{"widget", "QSpinBox"}, {"max", 750}, {"min", 0}});
    // Read and written under different codes.
    row(d, "PLATFORM_OFFSET", 0u, tr("平台偏移"), "(mm)",   69, 68, 1, CCMD, {{"widget", "QSpinBox"}, {"max", 1900}, {"min", 0}});
    row(d, "FEED_SPEED",      0u, tr("送纸速度"), "(mm)",   71, 70, 1, CCMD, {{"widget", "QSpinBox"}, {"max", 1900}, {"min", 0}});
}

QList<QString> ZRVLT6150MAXCam::userProperty()
{
    // The cut holder comes before the crease holder, pressure before speed.
    const QList<QString> list{"WORK_MODE", "SP2_PRESSURE", "SP2_SPEED", "SP1_PRESSURE",
                              "SP1_SPEED", "PLATFORM_OFFSET", "FEED_SPEED", "TOOL_SPACE",
                              "CAMERA_OFFSET"};
    qCDebug(lcZRDevice) << "ZRVLT6150MAXCam::userProperty" << list;
    return list;
}

QList<QString> ZRVLT6150MAXCam::sysProperty()
{
    // "DEVICE_MODEL_NAME" has no record; the host skips what property_ptr
    // does not find.
    return {"DEVICE_MODEL_NAME", "DEVICE_INFO", "FIRMWARE", "DEVICE_ID", "PCB_ID",
            "PCB_VERSION", "WORKAREA", "SCALE", "DEVICE_CONFIG_NO", "DEVICE_UNIQUE_ID"};
}
