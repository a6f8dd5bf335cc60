#pragma once

#include <QByteArray>
#include <QList>

#include "RecordPointer.h"
#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"

namespace host {

// Sends the write frame of a record; a missing record or one without a write
// frame sends nothing.
inline void sendWrite(ZRDeviceInterface *driver, const char *key)
{
    if (ZRDeviceProperty *record = driver->property_ptr(key))
        driver->sendCMD(record->set_cmd_bytes());
}

// The child records of a composite, in the order of attachment. The editor
// descriptor and the editor reference are not children, although the editor
// reference is a pointer too.
inline QList<ZRDeviceProperty *> childRecords(const ZRDeviceProperty *record)
{
    QList<ZRDeviceProperty *> children;
    const QList<QByteArray> names = record->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        if (name == "WIDGET" || name == "UI_CTRL")
            continue;
        if (ZRDeviceProperty *child = record->property_ptr(name.constData()))
            children.append(child);
    }
    return children;
}

} // namespace host
