/*
 * Looks records up among the dynamic properties of a driver or a composite record and keeps the
 * names under which property_ptr yields a record. A lookup by key goes through canonicalKey, so
 * find returns null wherever canonicalKey returns an empty string. Nothing is cached: each call
 * walks the names again as needed, and ownership of the records stays where it was.
 */
#include "ZRRecords.h"

#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRProtocol.h"

namespace ZRRecords {

QStringList keys(ZRDeviceInterface *driver)
{
    QStringList list;
    if (!driver)
        return list;
    const QList<QByteArray> names = driver->dynamicPropertyNames();
    for (const QByteArray &name : names)
        if (driver->property_ptr(name.constData()))
            list << QString::fromLatin1(name);
    return list;
}

QString canonicalKey(ZRDeviceInterface *driver, const QString &key)
{
    if (!driver || key.isEmpty())
        return QString();
    // The exact spelling needs no walk over the names. After a miss, the first name that matches
    // without regard to case wins, so two keys that differ in case alone stay reachable by their
    // exact spelling.
    const QByteArray exact = key.toLatin1();
    if (driver->property_ptr(exact.constData()))
        return key;
    const QList<QByteArray> names = driver->dynamicPropertyNames();
    for (const QByteArray &name : names)
        if (QString::fromLatin1(name).compare(key, Qt::CaseInsensitive) == 0 && driver->property_ptr(name.constData()))
            return QString::fromLatin1(name);
    return QString();
}

ZRDeviceProperty *find(ZRDeviceInterface *driver, const QString &key)
{
    const QString canonical = canonicalKey(driver, key);
    return canonical.isEmpty() ? nullptr : driver->property_ptr(canonical.toLatin1().constData());
}

QList<Child> children(const ZRDeviceProperty *record)
{
    QList<Child> list;
    if (!record)
        return list;
    const QList<QByteArray> names = record->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        if (name == "WIDGET" || name == "UI_CTRL")
            continue;
        if (ZRDeviceProperty *child = record->property_ptr(name.constData()))
            list.append({QString::fromLatin1(name), child});
    }
    return list;
}

ZRDeviceProperty *readSource(ZRDeviceInterface *driver, ZRDeviceProperty *record)
{
    if (!driver || !record)
        return nullptr;
    const int code = record->get_cmd_int();
    // Tested before the read frame, so these codes give null even for a record that has one.
    if (code == ZRProtocol::CutQuality || code == ZRProtocol::JobControl)
        return nullptr;
    if (!record->get_cmd_bytes().isEmpty())
        return record;
    const QList<QByteArray> names = driver->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        ZRDeviceProperty *candidate = driver->property_ptr(name.constData());
        if (!candidate || candidate == record || candidate->get_cmd_bytes().isEmpty())
            continue;
        // A composite that reads its children lists their keys as its value.
        const QStringList list = candidate->value().toStringList();
        // Being attached as a child is not enough: the key must also stand in the candidate's
        // value, and the pointer under it must be this very record.
        for (const QString &child : list)
            if (candidate->property_ptr(child.toLatin1().constData()) == record)
                return candidate;
    }
    return nullptr;
}

bool isWritable(const ZRDeviceProperty *record)
{
    if (!record)
        return false;
    // A record must pass three tests: its type is CMD or CCMD, its write code is neither 0 nor
    // JobControl, and its write frame is not empty.
    switch (record->cmd_type()) {
    case ZRDeviceInterface::CMD:
    case ZRDeviceInterface::CCMD:
        break;
    default:
        return false;
    }
    if (record->set_cmd_int() == 0 || record->set_cmd_int() == ZRProtocol::JobControl)
        return false;
    return !record->set_cmd_bytes().isEmpty();
}

} // namespace ZRRecords
