#pragma once

#include <QMetaType>
#include <QVariant>

class ZRDeviceProperty;

namespace zr {

// Reads a record pointer out of a dynamic property value: null for a null
// variant, the stored pointer for a void*, otherwise whatever the meta-type
// system converts to void* (null when nothing converts).
inline ZRDeviceProperty *recordFromVariant(const QVariant &value)
{
    if (value.isNull())
        return nullptr;
    if (value.metaType().id() == QMetaType::VoidStar)
        return static_cast<ZRDeviceProperty *>(value.value<void *>());
    void *converted = nullptr;
    if (QMetaType::convert(value.metaType(), value.constData(),
                           QMetaType::fromType<void *>(), &converted))
        return static_cast<ZRDeviceProperty *>(converted);
    return nullptr;
}

inline QVariant recordVariant(ZRDeviceProperty *record)
{
    return QVariant::fromValue(static_cast<void *>(record));
}

} // namespace zr
