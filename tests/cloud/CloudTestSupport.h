#pragma once

// Fixtures shared by the cloud tests: drivers with the records the cloud link
// reads, a client that records requests without a network, and a capture of
// the debug log.
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkProxy>
#include <QString>
#include <QStringList>
#include <memory>

#include "LogCapture.h"
#include "NuvelaCloud.h"
#include "RecordPointer.h"
#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRVLT6150MAXCam.h"

namespace cloudtest {

inline ZRDeviceProperty *ensureRecord(ZRDeviceInterface *driver, const char *key,
                                      const QVariant &initial)
{
    if (ZRDeviceProperty *record = driver->property_ptr(key))
        return record;
    auto *record = new ZRDeviceProperty;
    record->init(initial, QString(""), QString(""), 0, 0, 0, ZRDeviceInterface::UnCMD, {});
    driver->store_record(key, record);
    return record;
}

inline void setRecord(ZRDeviceInterface *driver, const char *key, const QVariant &value)
{
    ensureRecord(driver, key, value)->setValue(value);
}

// The records of the core catalogue that the cloud link reads.
inline void addCloudRecords(ZRDeviceInterface *driver)
{
    ensureRecord(driver, "DEVICE_CLOUD", QJsonObject());
    ensureRecord(driver, "FILE_PREVIEW", QByteArray());
    ensureRecord(driver, "TASK_FILE_INFO", QJsonObject());
    ensureRecord(driver, "TASK_MODE", 0);
    ensureRecord(driver, "WORK_MODE", 0);
}

// A driver of this model with its catalogue, topped up with the cloud
// records in case the catalogue does not hold them.
inline std::unique_ptr<ZRCommonInterface> modelDriver()
{
    ZRVLT6150MAXCam root;
    std::unique_ptr<ZRCommonInterface> driver(
        static_cast<ZRCommonInterface *>(root.initInstance()));
    addCloudRecords(driver.get());
    return driver;
}

inline QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// A client that sends nothing and keeps what it was asked to send. The log
// lives outside the client so that it can be read after the client is gone.
class RecordingCloud : public NuvelaCloud
{
public:
    struct Call
    {
        QString path;
        QByteArray method;
        QJsonObject body;
        Callback callback;
        QString route() const { return QString::fromLatin1(method) + QLatin1Char(' ') + path; }
    };
    using Log = std::shared_ptr<QList<Call>>;

    explicit RecordingCloud(Log log = std::make_shared<QList<Call>>()) : m_log(std::move(log)) {}

    QString ws() override { return QStringLiteral("ws://127.0.0.1:1/"); }
    void customRequest(const QString &path, QByteArray method, QJsonObject body,
                       Callback callback) override
    {
        m_log->append(Call{path, method, body, std::move(callback)});
    }

    Log log() const { return m_log; }
    QStringList routes() const
    {
        QStringList list;
        for (const Call &call : *m_log)
            list.append(call.route());
        return list;
    }

private:
    Log m_log;
};

// The debug log with the library's own categories and Qt's network
// categories switched on.
class LogCapture : public zrtest::LogCapture
{
public:
    explicit LogCapture(const QString &rules = QStringLiteral("zr.*.debug=true\nqt.network.*.debug=true"))
        : zrtest::LogCapture(rules)
    {
    }
};

// Tests talk to loopback only; no system proxy may stand in between.
inline void directLoopback()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

} // namespace cloudtest
