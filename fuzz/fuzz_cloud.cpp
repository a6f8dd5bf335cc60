// Cloud answers into the registration handlers, texts into the WebSocket
// slot, and the job reports that follow from them.
//
// Input: one operation per line.
//   G status body          answer to the device lookup
//   M status ok body       answer to the model lookup
//   N status ok body       answer to the device creation
//   W text                 a WebSocket text
//   C code                 setNuvelaCloud with that device code
//   T text                 a progress report (decode_task)
//   V KEY value            a record's value (a JSON object when it parses as one)
//   S                      stopTask (files a work record)
//   R                      runs the pending request callbacks without an answer
//   P                      lets the event loop run (lookup retries)
//   X                      deletes the driver, with its requests still pending
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QObject>

#include <cstdint>

#include "FuzzSupport.h"
#include "NuvelaCloud.h"

namespace {

// A client that answers nothing by itself and opens no connection: its
// WebSocket base has a scheme no socket accepts.
class SilentCloud : public NuvelaCloud
{
public:
    QString ws() override { return QStringLiteral("zr-fuzz:"); }
    void customRequest(const QString &path, QByteArray method, QJsonObject body,
                       Callback callback) override
    {
        // The body must survive a trip through JSON, as it would on the wire.
        const QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
        if (QJsonDocument::fromJson(text).object() != body)
            zrfuzz::fail("request body does not survive JSON", path + QLatin1Char(' ') + QString::fromLatin1(method));
        if (callback)
            pending.append(callback);
    }
    QList<Callback> pending;
};

ZRCommonInterface *freshDriver()
{
    ZRCommonInterface *driver = zrfuzz::newDriver();
    driver->set_cloud_retry_interval(0);
    return driver;
}

void checkMirror(ZRCommonInterface *driver)
{
    const QJsonObject document = driver->cloud_device();
    ZRDeviceProperty *mirror = driver->property_ptr("DEVICE_CLOUD");
    if (!document.isEmpty() && mirror && mirror->value().toJsonObject() != document)
        zrfuzz::fail("DEVICE_CLOUD differs from the cloud device document");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zrfuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = input.split(QLatin1Char('\n'));
    if (lines.size() > 64)
        return 0;

    SilentCloud cloud;
    ZRCommonInterface *driver = freshDriver();

    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        const QChar op = line.at(0);
        QStringList words = line.mid(2).split(QLatin1Char(' '));
        auto word = [&words](int i) { return i < words.size() ? words.at(i) : QString(); };
        auto after = [&line](int skip) {
            // The text behind the first skip words, spaces kept.
            qsizetype at = 2;
            for (int i = 0; i < skip && at <= line.size(); ++i) {
                const qsizetype space = line.indexOf(QLatin1Char(' '), at);
                at = space < 0 ? line.size() + 1 : space + 1;
            }
            return at <= line.size() ? line.mid(at).toUtf8() : QByteArray();
        };

        switch (op.unicode()) {
        case 'G':
            driver->on_cloud_device_get(word(0).toInt(), after(1));
            break;
        case 'M':
            driver->on_cloud_device_model_get(word(0).toInt(), after(2), word(1) == QLatin1String("1"));
            break;
        case 'N':
            driver->on_cloud_device_new(word(0).toInt(), after(2), word(1) == QLatin1String("1"));
            break;
        case 'W':
            driver->slot_websocket_text_received(QString::fromUtf8(after(0)));
            break;
        case 'C':
            driver->setNuvelaCloud(&cloud, QString::fromUtf8(after(0)));
            break;
        case 'T':
            driver->decode_task(QString::fromUtf8(after(0)));
            break;
        case 'V': {
            const QByteArray key = word(0).toLatin1();
            ZRDeviceProperty *record = driver->property_ptr(key.constData());
            // The lookup reads the key as a C string, so "DEVICE_CLOUD" followed by
            // NUL bytes names the mirror too; the host writing it is no fault.
            if (!record || qstrcmp(key.constData(), "DEVICE_CLOUD") == 0)
                break;
            const QByteArray value = after(1);
            QJsonParseError error{};
            const QJsonDocument json = QJsonDocument::fromJson(value, &error);
            if (error.error == QJsonParseError::NoError && json.isObject())
                record->setValue(json.object());
            else
                record->setValue(QString::fromUtf8(value));
            break;
        }
        case 'S':
            driver->stopTask();
            break;
        case 'R': {
            const QList<NuvelaCloud::Callback> callbacks = std::move(cloud.pending);
            cloud.pending.clear();
            for (const NuvelaCloud::Callback &callback : callbacks)
                callback(nullptr, false);
            break;
        }
        case 'P':
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            break;
        case 'X':
            delete driver;
            driver = freshDriver();
            break;
        default:
            break;
        }
        checkMirror(driver);
    }

    delete driver;
    // Callbacks of a deleted driver must do nothing.
    const QList<NuvelaCloud::Callback> callbacks = std::move(cloud.pending);
    for (const NuvelaCloud::Callback &callback : callbacks)
        callback(nullptr, false);
    QCoreApplication::processEvents();
    return 0;
}
