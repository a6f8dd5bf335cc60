// The core catalogue of the 157 command set: link state, job control,
// origin commands, heartbeat, cutting quality, PU speed and the local
// records of the link, job and cloud code.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>

#include "CatalogueRow.h"
#include "ZRCommonInterface.h"

using namespace zr::catalogue;

void ZRCommonInterface::init157(ZRDeviceInterface *d)
{
    // The choice index is the value on the wire: 0, 1, 2.
    const QString workModes = options({tr("   速度优先"), tr("   平衡"), tr("   精度优先")});

    row(d, "STATUS",          0,                  tr("状态"),       empty(),   0,    0,    0, UnCMD);
    row(d, "TCP_PORT",        9100,               tr("端口"),       empty(),   0,    0,    0, UnCMD);
    row(d, "CONNECT_MODE",    empty(),            tr("连接方式"),   empty(),   0,    0,    0, UnCMD);
    row(d, "QRCODE_COPIES",   1,                  tr("份数"),       tr("份"),  54,   54,   1, CCMD);
    row(d, "QRCODE_FILE",     empty(),            tr("二维码文件"), empty(),   55,   55,   1, CCMD);
    row(d, "TASK_COPIES",     1,                  tr("份数"),       tr("份"),  1,    1,    1, NUM);
    row(d, "TASK_PLT",        empty(),            tr("plt"),        empty(),   1,    1,    1, PLT);
    // Stop, pause and resume share code 125 and differ only in the value sent.
    row(d, "TASK_STOP",       2,                  tr("停止"),       empty(),   125,  125,  1, CMD);
    row(d, "TASK_PAUSE",      0,                  tr("暂停"),       empty(),   125,  125,  1, CMD);
    row(d, "TASK_RESUME",     1,                  tr("继续"),       empty(),   125,  125,  1, CMD);
    row(d, "QR_PLT",          empty(),            tr("QR PLT"),     empty(),   1,    1,    1, QRPLT);
    row(d, "FLAG_POINT",      1,                  tr("设原点"),     empty(),   87,   87,   1, CMD);
    row(d, "BACK_FLAG_POINT", 1,                  tr("回原点"),     empty(),   93,   93,   1, CMD);
    row(d, "TASK_MODE",       0,                  tr("任务模式"),   empty(),   0,    0,    0, UnCMD);
    row(d, "LAST_TIME",       QDateTime::currentDateTime(), empty(), empty(),  0,    0,    0, UnCMD);
    row(d, "HEARTBEAT",       2,                  tr("心跳"),       tr("秒"),  1010, 1010, 1, CCMD);
    row(d, "FILE_PREVIEW",    QByteArray(),       tr("预览"),       empty(),   0,    0,    0, UnCMD);
    row(d, "TASK_FILE_INFO",  QJsonObject(),      tr("工作文件"),   empty(),   0,    0,    0, UnCMD);
    row(d, "WORK_MODE",       0u,                 tr("切割质量"),   empty(),   27,   27,   1, CMD, combo(workModes));
    row(d, "PU_SPEED",        0u,                 tr("PU 速度"),    empty(),   26,   26,   1, CMD, {{"widget", "QSpinBox"}, {"max", 700}, {"min", 10}});
    row(d, "DEVICE_CLOUD",    QJsonObject(),      tr("数据上传"),   empty(),   0,    0,    0, UnCMD);
}
