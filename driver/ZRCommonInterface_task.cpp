// Job start and stop, jog moves, job progress.
#include "ZRCommonInterface.h"
#include "ZRDeviceLog.h"
#include "ZRDriverScope.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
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

// The job document with the given keys set and every other key of `job`
// kept, built as a fresh object: a QJsonObject keeps the bytes of every value
// it ever replaced, so updating one copy report after report would make each
// report cost more than the last.
static QJsonObject updatedJob(const QJsonObject &job, std::initializer_list<QPair<QString, QJsonValue>> keys)
{
    QJsonObject fresh;
    for (auto it = job.constBegin(); it != job.constEnd(); ++it) {
        bool replaced = false;
        for (const auto &key : keys)
            replaced = replaced || key.first == it.key();
        if (!replaced)
            fresh.insert(it.key(), it.value());
    }
    for (const auto &key : keys)
        fresh.insert(key.first, key.second);
    return fresh;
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
    // A frame whose write fails takes the link down and notifies the host.
    const ZRDriverScope scope(this);
    ZRDeviceProperty *modeRecord = property_ptr("TASK_MODE");
    const int mode = modeRecord ? modeRecord->value().toInt() : 0;
    qCDebug(lcZRDevice) << "ZRCommonInterface::startTask" << mode;

    if (mode == 0) {
        ZRDeviceProperty *copies = property_ptr("TASK_COPIES");
        if (!copies)
            return;
        // A job that cannot be framed (it holds a frame delimiter) is not
        // started at all: a copy count with no job after it would leave the
        // cutter waiting and the job recorded as started.
        ZRDeviceProperty *plt = property_ptr("TASK_PLT");
        const QByteArray jobFrame = plt ? plt->set_cmd_bytes() : QByteArray();
        if (plt && jobFrame.isEmpty()) {
            qCDebug(lcZRDevice) << "ZRCommonInterface::startTask" << "the job cannot be framed, nothing sent";
            return;
        }
        const QByteArray copiesFrame = copies->set_cmd_bytes();
        qCDebug(lcZRDevice) << "ZRCommonInterface::startTask" << copiesFrame;
        sendCMD(copiesFrame);
        if (!scope)
            return;
        if (!plt)
            return;
        sendCMD(jobFrame);
    } else if (mode == 1) {
        ZRDeviceProperty *copies = property_ptr("QRCODE_COPIES");
        if (!copies)
            return;
        sendCMD(copies->set_cmd_bytes());
    }
    if (!scope)
        return;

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
    const ZRDriverScope scope(this);
    // The work record is built from the job's start time and last progress,
    // so it goes out before either is cleared.
    device_task_record_to_cloud();
    if (!scope)
        return;

    if (ZRDeviceProperty *started = property_ptr("TASK_START_TIME"))
        started->setValue(QDateTime());
    if (!scope)
        return;

    if (ZRDeviceProperty *task = property_ptr("TASK")) {
        task->setValue(updatedJob(taskObject(task), {
            {QStringLiteral("Status"), 0},
            {QStringLiteral("FileName"), QString("")},
            {QStringLiteral("TaskCopies"), 0},
            {QStringLiteral("Finished"), 0},
            {QStringLiteral("Percent"), 100},
        }));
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
    const ZRDriverScope scope(this);
    for (const auto &axis : axes) {
        ZRDeviceProperty *record = property_ptr(axis.key);
        if (!record)
            continue;
        record->setValue(axis.value);
        if (!scope)
            return;
        sendCMD(record->set_cmd_bytes());
        if (!scope)
            return;
    }
}

void ZRCommonInterface::decode_task(QString text)
{
    const ZRDriverScope scope(this);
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

    task->setValue(updatedJob(job, {
        {QStringLiteral("Status"), fields.at(1).toInt(nullptr, 10)},
        {QStringLiteral("FileName"), fields.at(2)},
        {QStringLiteral("TaskCopies"), fields.at(3).toInt(nullptr, 10)},
        {QStringLiteral("Finished"), fields.at(4).toInt(nullptr, 10)},
        {QStringLiteral("Percent"), wholePercent(fields.at(5))},
    }));
    if (!scope)
        return;

    emit message(DevTasK, text);
    if (!scope)
        return;
    device_task_to_cloud();
}
