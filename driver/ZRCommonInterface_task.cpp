// Job start and stop, jog moves, job progress.
#include "ZRCommonInterface.h"
#include "ZRDeviceLog.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QtMath>

#include "ZRDeviceProperty.h"

// The job document of "TASK"; any other kind of value counts as an empty job.
static QJsonObject taskObject(const ZRDeviceProperty *task)
{
    if (!task || task->value().metaType().id() != QMetaType::QJsonObject)
        return {};
    return task->value().toJsonObject();
}

// The cutter reports a fractional percentage; the job document keeps whole
// percents, cut toward zero, and a value no int can hold counts as 0.
static int wholePercent(const QString &field)
{
    const double percent = field.toDouble();
    if (!qIsFinite(percent) || percent >= 2147483648.0 || percent <= -2147483649.0)
        return 0;
    return static_cast<int>(percent);
}

void ZRCommonInterface::startTask()
{
    ZRDeviceProperty *modeRecord = property_ptr("TASK_MODE");
    const int mode = modeRecord ? modeRecord->value().toInt() : 0;
    qCDebug(lcZRDevice) << "ZRCommonInterface::startTask" << mode;

    if (mode == 0) {
        ZRDeviceProperty *copies = property_ptr("TASK_COPIES");
        if (!copies)
            return;
        const QByteArray copiesFrame = copies->set_cmd_bytes();
        qCDebug(lcZRDevice) << "ZRCommonInterface::startTask" << copiesFrame;
        sendCMD(copiesFrame);
        ZRDeviceProperty *plt = property_ptr("TASK_PLT");
        if (!plt)
            return;
        sendCMD(plt->set_cmd_bytes());
    } else if (mode == 1) {
        ZRDeviceProperty *copies = property_ptr("QRCODE_COPIES");
        if (!copies)
            return;
        sendCMD(copies->set_cmd_bytes());
    }

    ZRDeviceProperty *started = property_ptr("TASK_START_TIME");
    if (!started) {
        started = new ZRDeviceProperty;
        started->init(QDateTime::currentDateTime(), QString(""), QString(""), 0, 0, 0, UnCMD, {});
        store_record("TASK_START_TIME", started);
    }
    started->setValue(QDateTime::currentDateTime());
}

void ZRCommonInterface::stopTask()
{
    // The work record is built from the job's start time and last progress,
    // so it goes out before either is cleared.
    device_task_record_to_cloud();

    // A host may delete the driver from a valueChanged handler.
    const QPointer<ZRCommonInterface> alive(this);
    if (ZRDeviceProperty *started = property_ptr("TASK_START_TIME"))
        started->setValue(QDateTime());
    if (!alive)
        return;

    if (ZRDeviceProperty *task = property_ptr("TASK")) {
        QJsonObject job = taskObject(task);
        job.insert(QStringLiteral("Status"), 0);
        job.insert(QStringLiteral("FileName"), QString(""));
        job.insert(QStringLiteral("TaskCopies"), 0);
        job.insert(QStringLiteral("Finished"), 0);
        job.insert(QStringLiteral("Percent"), 100);
        task->setValue(job);
    }
}

// The shared mapping: the first argument drives y, the second x, and a
// positive step is 100 with bit 15 set (32868).
void ZRCommonInterface::move(int first, int second)
{
    auto jogValue = [](int step) { return step > 0 ? 32868 : step < 0 ? 100 : 0; };
    jog("MOVE_Y", jogValue(first), "MOVE_X", jogValue(second));
}

// A frame goes out for both axes on every call, also for a step of 0.
void ZRCommonInterface::jog(const char *firstKey, int firstValue, const char *secondKey,
                            int secondValue)
{
    const struct { const char *key; int value; } axes[] = {
        {firstKey, firstValue},
        {secondKey, secondValue},
    };
    const QPointer<ZRCommonInterface> alive(this);
    for (const auto &axis : axes) {
        ZRDeviceProperty *record = property_ptr(axis.key);
        if (!record)
            continue;
        record->setValue(axis.value);
        if (!alive) // deleted by a valueChanged handler
            return;
        sendCMD(record->set_cmd_bytes());
    }
}

void ZRCommonInterface::decode_task(QString text)
{
    ZRDeviceProperty *task = property_ptr("TASK");
    QJsonObject job;
    if (task) {
        job = taskObject(task);
    } else {
        task = new ZRDeviceProperty;
        task->init(QJsonObject(), tr("当前任务"), QString(""), 0, 0, 0, UnCMD, {});
        store_record("TASK", task);
    }

    // The fields are split blindly: a "," in the file name shifts the rest.
    const QStringList fields = text.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (fields.size() < 9)
        return;

    job.insert(QStringLiteral("Status"), fields.at(1).toInt(nullptr, 10));
    job.insert(QStringLiteral("FileName"), fields.at(2));
    job.insert(QStringLiteral("TaskCopies"), fields.at(3).toInt(nullptr, 10));
    job.insert(QStringLiteral("Finished"), fields.at(4).toInt(nullptr, 10));
    job.insert(QStringLiteral("Percent"), wholePercent(fields.at(5)));
    // The host may delete the driver from a handler of either signal.
    const QPointer<ZRCommonInterface> alive(this);
    task->setValue(job);
    if (!alive)
        return;

    emit message(DevTasK, text);
    if (!alive)
        return;
    device_task_to_cloud();
}
