// The setting groups of the 157 command set: camera offset, tool offset,
// machine information, jog moves, scale and working width.
#include <QStringList>

#include "CatalogueRow.h"
#include "ZRCommonInterface.h"

using namespace zr::catalogue;

namespace {

// The two-axis offsets are stored in device steps of 0.005 mm over three
// consecutive codes.
QJsonObject offsetEditor()
{
    return {{"widget", "QDoubleSpinBox"}, {"factor", 0.005}, {"max", 1000.0}, {"min", -1000.0}};
}

} // namespace

void ZRCommonInterface::camera_offset_157(ZRDeviceInterface *d)
{
    row(d, "CAMERA_OFFSET_X", 0u,        tr("x"),          empty(),      11, 11, 3, CMD, offsetEditor());
    row(d, "CAMERA_OFFSET_Y", 0u,        tr("y"),          empty(),      14, 14, 3, CMD, offsetEditor());
    row(d, "CAMERA_OFFSET",   QVariant(), tr("摄像头偏移"), "(mm x mm)", 0,  0,  0, UnCMD, editor("QGroupBox"),
        {"CAMERA_OFFSET_X", "CAMERA_OFFSET_Y", Widget});
    // Registered with the offsets but not attached to their group.
    row(d, "FACTORY_SET",     0,         tr("出厂设置"),   empty(),      0,  67, 1, CCMD);
}

void ZRCommonInterface::tool_space_157(ZRDeviceInterface *d)
{
    row(d, "TOOL_SPACE_X", 0u,         tr("x"),        empty(),      5, 5, 3, CMD, offsetEditor());
    row(d, "TOOL_SPACE_Y", 0u,         tr("y"),        empty(),      8, 8, 3, CMD, offsetEditor());
    row(d, "TOOL_SPACE",   QVariant(), tr("工具偏移"), "(mm x mm)", 0, 0, 0, UnCMD, editor("QGroupBox"),
        {Widget, "TOOL_SPACE_X", "TOOL_SPACE_Y"});
}

void ZRCommonInterface::info_157(ZRDeviceInterface *d)
{
    // One read of code 2 answers with the six values in the order of the
    // DEVICE_INFO key list; the fields themselves have no read code.
    const QStringList infoKeys{"DEVICE_MODEL", "DEVICE_ID", "PCB_ID", "PCB_VERSION",
                               "FIRMWARE", "DEVICE_CONFIG_NO"};

    row(d, "FIRMWARE",         empty(),                       tr("固件版本"),  empty(), 0,  0,  1, CCMD,  editor("QLineEdit"));
    row(d, "DEVICE_ID",        empty(),                       tr("机器编号"),  empty(), 0,  44, 1, CCMD,  editor("QLineEdit"));
    row(d, "PCB_ID",           empty(),                       tr("PCB编号"),   empty(), 0,  46, 1, CCMD,  editor("QLineEdit"));
    row(d, "PCB_VERSION",      empty(),                       tr("PCB版本"),   empty(), 0,  48, 1, CCMD,  editor("QLineEdit"));
    row(d, "DEVICE_CONFIG_NO", empty(),                       tr("配置号"),    empty(), 0,  0,  0, UnCMD, editor("QLabel"));
    row(d, "DEVICE_UNIQUE_ID", empty(),                       tr("Unique ID"), empty(), 57, 0,  1, CCMD,  editor("QLabel"));
    row(d, "DEVICE_MODEL",     QStringLiteral("ZR-VLT6150MAXCam"), tr("型号"), empty(), 0,  0,  0, UnCMD, editor("QLabel"));
    row(d, "DEVICE_INFO",      infoKeys,                      tr("机器信息"),  empty(), 2,  0,  1, CCMD,  {},
        {"DEVICE_MODEL", "DEVICE_ID", "PCB_ID", "PCB_VERSION", "FIRMWARE", "DEVICE_CONFIG_NO"});
}

void ZRCommonInterface::move_157(ZRDeviceInterface *d)
{
    row(d, "MOVE_X", 0, tr("X 移动"), empty(), 82, 82, 1, CMD);
    row(d, "MOVE_Y", 0, tr("Y 移动"), empty(), 83, 83, 1, CMD);
}

void ZRCommonInterface::scale_157(ZRDeviceInterface *d)
{
    // The cutter keeps the scale in units of 0.0001.
    row(d, "SCALE_X", 0u,         tr("x"),    empty(), 24, 24, 1, CMD, {{"widget", "QLineEdit"}, {"factor", 0.0001}});
    row(d, "SCALE_Y", 0u,         tr("y"),    empty(), 25, 25, 1, CMD, {{"widget", "QLineEdit"}, {"factor", 0.0001}});
    row(d, "SCALE",   QVariant(), tr("缩放"), empty(), 0,  0,  0, UnCMD, editor("QGroupBox"),
        {Widget, "SCALE_X", "SCALE_Y"});
}

void ZRCommonInterface::work_area_157(ZRDeviceInterface *d)
{
    // The cutter keeps the working width in half millimetres.
    row(d, "WORKAREA_X", 0u,         tr("x"),    empty(),      28, 28, 1, CMD, {{"widget", "QLineEdit"}, {"factor", 0.5}});
    row(d, "WORKAREA_Y", 0u,         tr("y"),    empty(),      29, 29, 1, CMD, {{"widget", "QLineEdit"}, {"factor", 0.5}});
    row(d, "WORKAREA",   QVariant(), tr("幅宽"), "(mm x mm)", 0,  0,  0, UnCMD, editor("QGroupBox"),
        {Widget, "WORKAREA_X", "WORKAREA_Y"});
}
