// Job reports over the WebSocket channel and work records over HTTP.
#include "ZRCommonInterface.h"
#include "ZRDeviceLog.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include "ZRDeviceProperty.h"

void ZRCommonInterface::device_task_to_cloud()
{
    qCDebug(lcZRDevice) << "ZRCommonInterface::device_task_to_cloud";
    // Nobody receives a report without a socket: it is not built at all.
    if (!m_websocket)
        return;
    ZRDeviceProperty *task = property_ptr("TASK");
    if (!task)
        return;
    QJsonObject runtime = task->value().toJsonObject();
    if (ZRDeviceProperty *preview = property_ptr("FILE_PREVIEW")) {
        const QByteArray image = preview->value().toByteArray();
        runtime.insert(QStringLiteral("FilePreview"),
                       image.isEmpty() ? QJsonValue(QJsonValue::Null)
                                       : QJsonValue(QString::fromLatin1(image.toBase64())));
    }
    const QJsonObject report{
        {QStringLiteral("sender"), QStringLiteral("Device")},
        {QStringLiteral("message"), QJsonObject{{QStringLiteral("Runtime"), runtime}}},
        {QStringLiteral("actions"), QJsonArray{QStringLiteral("Runtime")}},
    };
    // Best effort: a socket that is not connected drops the report. A socket
    // that fails the write reports it in its own signal, which may delete
    // the driver: nothing follows the send.
    m_websocket->sendTextMessage(QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact)));
}

void ZRCommonInterface::device_task_record_to_cloud()
{
    if (!property_ptr("DEVICE_CLOUD"))
        return;
    // No cloud id: the cutter is not registered, so there is nobody to file
    // the record under.
    if (m_cloudDevice.value(QStringLiteral("id")).toInt(-1) == -1)
        return;
    ZRDeviceProperty *task = property_ptr("TASK");
    if (!task)
        return;
    const QJsonObject job = task->value().toJsonObject();
    if (job.value(QStringLiteral("TaskCopies")).toInt(0) == 0
        || job.value(QStringLiteral("Finished")).toInt(0) == 0)
        return;
    ZRDeviceProperty *fileInfo = property_ptr("TASK_FILE_INFO");
    if (!fileInfo)
        return;
    const QJsonObject file = fileInfo->value().toJsonObject();
    const int pathLength = file.value(QStringLiteral("path_length")).toInt(0);
    if (pathLength == 0)
        return;
    ZRDeviceProperty *started = property_ptr("TASK_START_TIME");
    if (!started)
        return;

    const int height = file.value(QStringLiteral("heigth")).toInt(0);
    const int width = file.value(QStringLiteral("width")).toInt(0);
    // A 32-bit product that wraps like the cutter's own arithmetic, without
    // signed overflow.
    const qint32 area = static_cast<qint32>(static_cast<quint32>(height) * static_cast<quint32>(width));
    ZRDeviceProperty *taskMode = property_ptr("TASK_MODE");
    ZRDeviceProperty *workMode = property_ptr("WORK_MODE");

    const QJsonObject record{
        {QStringLiteral("end_time"),
         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzzz"))},
        {QStringLiteral("task_time"),
         static_cast<qint64>(started->value().toDateTime().secsTo(QDateTime::currentDateTime()))},
        {QStringLiteral("task_copies"), job.value(QStringLiteral("TaskCopies"))},
        {QStringLiteral("finish_copies"), job.value(QStringLiteral("Finished"))},
        {QStringLiteral("device"), m_cloudDevice.value(QStringLiteral("id"))},
        {QStringLiteral("page_area"), area},
        {QStringLiteral("page_size"), QStringLiteral("%1x%2").arg(height).arg(width)},
        {QStringLiteral("path_length"), pathLength},
        {QStringLiteral("task_model"), taskMode ? taskMode->value().toInt() : 0},
        {QStringLiteral("work_model"), workMode ? workMode->value().toInt() : 0},
    };
    cloud_device_workrecord(record);
}
