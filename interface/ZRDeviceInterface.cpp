/*
 * Keeps a driver's records as dynamic properties, each holding a bare pointer, and supplies the
 * defaults that a model class overrides. The USB and TCP setters put their records under a key
 * through store_record(), and delete_records() frees what the keys still hold when the object
 * dies. A record displaced from its key becomes a child object instead, so QObject's own
 * destructor frees it.
 */
#include "ZRDeviceInterface.h"

#include <QDate>
#include <QLocale>
#include <QSet>

#include "RecordPointer.h"
#include "ZRDeviceProperty.h"

ZRDeviceInterface::ZRDeviceInterface(QObject *parent)
    : QObject(parent)
{
    // Queued connections and QVariant carry the enums by their qualified names.
    qRegisterMetaType<ZRDeviceInterface::ZRDeviceStatus>("ZRDeviceInterface::ZRDeviceStatus");
    qRegisterMetaType<ZRDeviceInterface::ZRDeviceMessage>("ZRDeviceInterface::ZRDeviceMessage");
    qRegisterMetaType<ZRDeviceInterface::ZRDeviceCMDType>("ZRDeviceInterface::ZRDeviceCMDType");
}

ZRDeviceInterface::~ZRDeviceInterface()
{
    // A dynamic property does not own what it points to, so records without a parent would leak
    // here.
    delete_records();
}

void ZRDeviceInterface::delete_records()
{
    // A record registered twice must still be deleted once.
    QSet<ZRDeviceProperty *> deleted;
    const QList<QByteArray> names = dynamicPropertyNames();
    for (const QByteArray &name : names) {
        ZRDeviceProperty *record = zr::recordFromVariant(property(name.constData()));
        if (record && !deleted.contains(record)) {
            deleted.insert(record);
            delete record;
        }
        // An invalid QVariant removes the dynamic property; names is a copy, so the loop is
        // undisturbed.
        setProperty(name.constData(), QVariant());
    }
}

void ZRDeviceInterface::store_record(const char *key, ZRDeviceProperty *record)
{
    // Only a different record is displaced; storing the same one again leaves its parent alone.
    ZRDeviceProperty *previous = zr::recordFromVariant(property(key));
    if (previous && previous != record)
        previous->setParent(this);
    setProperty(key, zr::recordVariant(record));
}

ZRDeviceInterface *ZRDeviceInterface::initInstance()
{
    return nullptr;
}

void ZRDeviceInterface::setUSBPath(QString path)
{
    auto *record = new ZRDeviceProperty;
    record->init(tr("USB"), path, QString(""), 0, 0, 0, UnCMD, {});
    store_record("USB", record);
}

void ZRDeviceInterface::setIPAddress(QString address)
{
    auto *record = new ZRDeviceProperty;
    record->init(tr("TCP"), address, QString(""), 0, 0, 0, UnCMD, {});
    store_record("TCP", record);
}

bool ZRDeviceInterface::connectDevice()
{
    return false;
}

ZRDeviceProperty *ZRDeviceInterface::property_ptr(const char *)
{
    return nullptr;
}

QList<QString> ZRDeviceInterface::userProperty()
{
    return {};
}

QList<QString> ZRDeviceInterface::sysProperty()
{
    return {};
}

void ZRDeviceInterface::sendCMD(QByteArray) {}

void ZRDeviceInterface::setNuvelaCloud(NuvelaCloud *, QString) {}

void ZRDeviceInterface::startTask() {}

void ZRDeviceInterface::stopTask() {}

void ZRDeviceInterface::move(int, int) {}

int ZRDeviceInterface::icon()
{
    return 0;
}

void ZRDeviceInterface::setPlt(QString plt)
{
    // The lookup is virtual: this class's own returns null, and the text is then dropped.
    // TASK_PPLT wins when both records exist.
    ZRDeviceProperty *record = property_ptr("TASK_PPLT");
    if (!record)
        record = property_ptr("TASK_PLT");
    if (record)
        record->setValue(plt);
}

// Month names in __DATE__ are English whatever the system locale, hence the fixed one. When the
// first pattern rejects "Mar  7 2024", its invalid date formats as an empty string, and the second
// gives "2024 - 03 - 07". Text matching neither comes back empty.
static QString formatBuildDate(const QString &text)
{
    const QLocale english(QLocale::English, QLocale::AnyScript, QLocale::AnyTerritory);
    QString result = english.toDate(text, QStringLiteral("MMM dd yyyy"))
                             .toString(QStringLiteral("yyyy - MM - dd"));
    // The compiler pads a day below 10 with a space.
    if (result.isEmpty())
        result = english.toDate(text, QStringLiteral("MMM  d yyyy"))
                         .toString(QStringLiteral("yyyy - MM - dd"));
    return result;
}

QString ZRDeviceInterface::buildDate()
{
    return formatBuildDate(QStringLiteral(__DATE__));
}

// For tests of the two date forms.
ZRDEVICE_EXPORT QString zr_format_build_date(const QString &text)
{
    return formatBuildDate(text);
}
