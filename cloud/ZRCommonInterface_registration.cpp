// Cloud device registration: the device document, the lookup, creation and
// update of the cutter in the cloud, the model lookup, and the retry of a
// lookup that got no answer.
#include "ZRCommonInterface.h"
#include "ZRDeviceLog.h"
#include "ZRDriverScope.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "NuvelaCloud.h"
#include "ZRDeviceProperty.h"

namespace {

QString recordText(ZRCommonInterface *driver, const char *key)
{
    ZRDeviceProperty *record = driver->property_ptr(key);
    return record ? record->value().toString() : QString("");
}

// An answer's "id"; a body that is no JSON object, or an "id" that is no
// number, gives 0.
int answerId(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("id")).toInt();
}

// The reply callback of one request: it reads status and body while the reply
// is still open and hands them to the driver, unless the host has deleted the
// driver in the meantime (as a connection to a deleted receiver, it is then
// dropped).
template <typename Handler>
NuvelaCloud::Callback replyHandler(ZRCommonInterface *driver, Handler handler)
{
    return [guard = QPointer<ZRCommonInterface>(driver), handler](QNetworkReply *reply, bool ok) {
        if (!guard)
            return;
        const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        // An aborted reply is closed; it has no body to read.
        const QByteArray body = reply && reply->isReadable() ? reply->readAll() : QByteArray();
        handler(guard.data(), status, body, ok);
    };
}

// Keeps the record "DEVICE_CLOUD" equal to the document after every change.
void mirrorCloudDevice(ZRCommonInterface *driver, const QJsonObject &document)
{
    if (ZRDeviceProperty *record = driver->property_ptr("DEVICE_CLOUD"))
        record->setValue(document);
}

} // namespace

void ZRCommonInterface::setNuvelaCloud(NuvelaCloud *cloud, QString code)
{
    // Without a client there is nobody to register with; an earlier client
    // and document stay as they were.
    if (!cloud)
        return;
    // A handler of "DEVICE_CLOUD", or a client that answers at once, may
    // delete the driver.
    const ZRDriverScope scope(this);
    m_cloud = cloud;
    // A lookup retry of an earlier registration would send the old code.
    if (m_cloudRetryTimer)
        m_cloudRetryTimer->stop();

    m_cloudDevice = QJsonObject{
        {QStringLiteral("code"), code},
        {QStringLiteral("pcb"), recordText(this, "PCB_ID")},
        {QStringLiteral("version"), recordText(this, "FIRMWARE")},
        {QStringLiteral("device_id"), recordText(this, "DEVICE_ID")},
        {QStringLiteral("online"), true},
    };
    mirrorCloudDevice(this, m_cloudDevice);
    if (!scope)
        return;

    cloud_device_model_get(QJsonObject{{QStringLiteral("code"), device_model_number(code)}});
    if (!scope)
        return;
    cloud_device_get(QJsonObject{{QStringLiteral("code"), code}});
    if (!scope)
        return;
    connect_websocket();
}

// Four characters from index 2, read as a base-36 number; characters outside
// 0-9 and a-z are not rejected and give whatever the digit formula yields.
int ZRCommonInterface::device_model_number(const QString &code)
{
    if (code.size() < 3)
        return 0;
    const QByteArray digits = code.mid(2, 4).toLower().toLatin1();
    int number = 0;
    for (const char byte : digits) {
        const int c = static_cast<unsigned char>(byte);
        number = number * 36 + (c < 'a' ? c - 48 : c - 87);
    }
    return number;
}

void ZRCommonInterface::cloud_device_get(QJsonObject body)
{
    if (!m_cloud)
        return;
    m_cloud->customRequest(QStringLiteral("device"), QByteArrayLiteral("GET"), body,
                           replyHandler(this, [](ZRCommonInterface *d, int status,
                                                 const QByteArray &answer, bool) {
                               d->on_cloud_device_get(status, answer);
                           }));
}

void ZRCommonInterface::cloud_device_model_get(QJsonObject body)
{
    if (!m_cloud)
        return;
    m_cloud->customRequest(QStringLiteral("device_model"), QByteArrayLiteral("PATCH"), body,
                           replyHandler(this, [](ZRCommonInterface *d, int status,
                                                 const QByteArray &answer, bool ok) {
                               d->on_cloud_device_model_get(status, answer, ok);
                           }));
}

// The creation goes to the model path, not to "device".
void ZRCommonInterface::cloud_device_new(QJsonObject body)
{
    if (!m_cloud)
        return;
    m_cloud->customRequest(QStringLiteral("device_model"), QByteArrayLiteral("POST"), body,
                           replyHandler(this, [](ZRCommonInterface *d, int status,
                                                 const QByteArray &answer, bool ok) {
                               d->on_cloud_device_new(status, answer, ok);
                           }));
}

void ZRCommonInterface::cloud_device_update(QJsonObject body)
{
    if (!m_cloud)
        return;
    m_cloud->customRequest(QStringLiteral("device"), QByteArrayLiteral("PUT"), body, {});
}

void ZRCommonInterface::cloud_device_workrecord(QJsonObject body)
{
    if (!m_cloud)
        return;
    m_cloud->customRequest(QStringLiteral("device_work_records"), QByteArrayLiteral("POST"), body,
                           {});
}

void ZRCommonInterface::on_cloud_device_get(int status, const QByteArray &body)
{
    const ZRDriverScope scope(this);
    if (status == 200) {
        m_cloudDevice.insert(QStringLiteral("id"), answerId(body));
        mirrorCloudDevice(this, m_cloudDevice);
        if (!scope)
            return;
        cloud_device_update(m_cloudDevice);
    } else if (status == 404) {
        cloud_device_new(m_cloudDevice);
    } else if (status == 0) {
        // No answer at all: ask again later, for as long as the cloud stays
        // silent. The wait is a timer of this object, so a driver deleted
        // meanwhile takes the pending retry with it.
        if (!m_cloudRetryTimer) {
            m_cloudRetryTimer = new QTimer(this);
            m_cloudRetryTimer->setSingleShot(true);
            connect(m_cloudRetryTimer, &QTimer::timeout, this, [this] {
                cloud_device_get(QJsonObject{
                    {QStringLiteral("code"), m_cloudDevice.value(QStringLiteral("code")).toString()}});
            });
        }
        m_cloudRetryTimer->start(m_cloudRetryInterval);
    }
}

void ZRCommonInterface::on_cloud_device_model_get(int status, const QByteArray &body, bool ok)
{
    qCDebug(lcZRDevice) << "ZRCommonInterface::on_cloud_device_model_get" << "cloud_device_model_get" << ok;
    if (status != 200)
        return;
    m_cloudDevice.insert(QStringLiteral("device_model"), answerId(body));
    mirrorCloudDevice(this, m_cloudDevice);
}

void ZRCommonInterface::on_cloud_device_new(int status, const QByteArray &body, bool ok)
{
    if (!ok || status != 200)
        return;
    m_cloudDevice.insert(QStringLiteral("id"), answerId(body));
    mirrorCloudDevice(this, m_cloudDevice);
}
