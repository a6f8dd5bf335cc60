// The 437 command set: job control through CCMD codes, jobs as PPLT frames,
// and offsets, work area and scale as CCMD records of their own.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

#include "CatalogueRow.h"
#include "ZRCommonInterface.h"

using namespace zr::catalogue;

// Fills a driver with the records of one command set through row(), which stores each under its
// key and so makes it available to later rows. The read and the write code are separate arguments
// and often differ here: WORK_MODE is read with 64 and written with 23. Groups come in two forms:
// CAMERA_OFFSET and WORKAREA carry the codes and a key list themselves, while SCALE only frames
// children that have their own codes. In both forms the children must be registered before the
// composite that names them.
void ZRCommonInterface::init437(ZRDeviceInterface *d)
{
    const QString workModes = options({tr("   速度优先"), tr("   平衡"), tr("   精度优先")});

    row(d, "STATUS",         0,             tr("状态"),       empty(),  0,  0,  0, UnCMD);
    // Has a read code only; the 0 in the write column means there is none.
    row(d, "DEVICE_STATUS",  empty(),       tr("电机状态"),   empty(),  4,  0,  1, CCMD);
    row(d, "TCP_PORT",       9100,          tr("端口"),       empty(),  0,  0,  0, UnCMD);
    row(d, "FILE_PREVIEW",   QByteArray(),  tr("预览"),       empty(),  0,  0,  0, UnCMD);
    row(d, "TASK_FILE_INFO", QJsonObject(), tr("工作文件"),   empty(),  0,  0,  0, UnCMD);
    row(d, "GET_QRCODE",     QVariant(),    tr("获取二维码"), empty(),  11, 0,  1, CCMD);
    row(d, "QRCODE_FILE",    empty(),       tr("二维码文件"), empty(),  55, 55, 1, CCMD);
    row(d, "TASK_COPIES",    1,             tr("份数"),       tr("份"), 30, 30, 1, CCMD);
    row(d, "TASK_PPLT",      empty(),       tr("pplt"),       empty(),  0,  1,  1, PPLT);
    // Stop, pause and resume share code 27 and differ only in the value sent.
    row(d, "TASK_STOP",      2,             tr("停止"),       empty(),  27, 27, 1, CCMD);
    row(d, "TASK_PAUSE",     0,             tr("暂停"),       empty(),  27, 27, 1, CCMD);
    row(d, "TASK_RESUME",    1,             tr("继续"),       empty(),  27, 27, 1, CCMD);
    // Has a code here, while the 157 set keeps the same key as a local record.
    row(d, "TASK_MODE",      0,             tr("任务模式"),   empty(),  32, 32, 1, CCMD);
    row(d, "LAST_TIME",      QDateTime::currentDateTime(), empty(), empty(), 0, 0, 0, UnCMD);
    row(d, "CONNECT_MODE",   empty(),       tr("连接方式"),   empty(),  0,  0,  0, UnCMD);
    row(d, "DEVICE_CLOUD",   QJsonObject(), tr("数据上传"),   empty(),  0,  0,  0, UnCMD);
    // Code 27 is the work mode in the 157 set but job control here, so codes cannot be carried
    // over between the sets.
    row(d, "WORK_MODE",      0u,            tr("切割质量"),   empty(),  64, 23, 1, CCMD, combo(workModes));
}

void ZRCommonInterface::camera_offset_437(ZRDeviceInterface *d)
{
    const QJsonObject axis{{"widget", "QDoubleSpinBox"}, {"max", 1000.0}, {"min", -1000.0}};
    // The children are local: the composite's reply fills them and its write
    // carries them, in the order of its key list.
    row(d, "CAMERA_OFFSET_X", 0.0, tr("x"), empty(), 0, 0, 0, UnCMD, axis);
    row(d, "CAMERA_OFFSET_Y", 0.0, tr("y"), empty(), 0, 0, 0, UnCMD, axis);
    // The keys appear twice, as the value that orders the exchange and as the layout that attaches
    // the children, so a new child belongs in both.
    row(d, "CAMERA_OFFSET", QStringList{"CAMERA_OFFSET_X", "CAMERA_OFFSET_Y"}, tr("摄像头偏移"), "(mm x mm)",
        16, 15, 1, CCMD, editor("QGroupBox"), {"CAMERA_OFFSET_X", "CAMERA_OFFSET_Y", Widget});
}

// Each field is read with its own code, unlike info_157(), where one DEVICE_INFO read brings them
// together.
void ZRCommonInterface::info_437(ZRDeviceInterface *d)
{
    row(d, "FIRMWARE",    empty(), tr("固件版本"), empty(), 51, 0,  1, CCMD, editor("QLineEdit"));
    row(d, "DEVICE_ID",   empty(), tr("机器编号"), empty(), 45, 44, 1, CCMD, editor("QLineEdit"));
    row(d, "PCB_ID",      empty(), tr("PCB编号"),  empty(), 47, 46, 1, CCMD, editor("QLineEdit"));
    row(d, "PCB_VERSION", empty(), tr("PCB版本"),  empty(), 49, 48, 1, CCMD, editor("QLineEdit"));
}

void ZRCommonInterface::scale_437(ZRDeviceInterface *d)
{
    const QJsonObject axis{{"widget", "QDoubleSpinBox"}, {"max", 200}, {"min", 0}};
    // No factor here: 1.0 is the scale itself, whereas the 157 set would hold 10000 for it, as
    // 10000 * 0.0001 = 1.
    row(d, "SCALE_X", 1.0,        tr("x"),    empty(), 61, 20, 1, CCMD, axis);
    row(d, "SCALE_Y", 1.0,        tr("y"),    empty(), 62, 21, 1, CCMD, axis);
    row(d, "SCALE",   QVariant(), tr("缩放"), empty(), 0,  0,  0, UnCMD, editor("QGroupBox"),
        {Widget, "SCALE_X", "SCALE_Y"});
}

void ZRCommonInterface::work_area_437(ZRDeviceInterface *d)
{
    const QJsonObject axis{{"widget", "QDoubleSpinBox"}, {"max", 10000}, {"min", 10}};
    row(d, "WORKAREA_X", 0.0, tr("x"), empty(), 0, 0, 0, UnCMD, axis);
    row(d, "WORKAREA_Y", 0.0, tr("y"), empty(), 0, 0, 0, UnCMD, axis);
    // Both axes travel together, read with 63 and written with 22. Widget stands in the layout
    // only, since the descriptor is no part of the exchange.
    row(d, "WORKAREA", QStringList{"WORKAREA_X", "WORKAREA_Y"}, tr("幅宽"), "(mm x mm)",
        63, 22, 1, CCMD, editor("QGroupBox"), {Widget, "WORKAREA_X", "WORKAREA_Y"});
}
