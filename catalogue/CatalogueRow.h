#pragma once

// One line of code per catalogue row: the builders read like their tables.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "RecordPointer.h"
#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"

namespace zr::catalogue {

using Type = ZRDeviceInterface::ZRDeviceCMDType;

// The name that stands for the editor descriptor in a composite record's
// layout, so that its place among the children can be stated.
inline const char *const Widget = "WIDGET";

// Creates, initialises and describes one record and registers it on the
// driver under its key. For a composite record, `layout` names its dynamic
// properties in order: each child by the key under which it is already
// registered on the driver, and Widget where the descriptor goes. A plain
// row leaves `layout` empty and gets its descriptor, if any, as its only
// dynamic property.
inline ZRDeviceProperty *row(ZRDeviceInterface *driver, const char *key, const QVariant &value,
                             const QString &label, const QString &unit, int get, int set,
                             int len, Type type, const QJsonObject &widget = {},
                             const QList<const char *> &layout = {})
{
    auto *record = new ZRDeviceProperty;
    record->init(value, label, unit, get, set, len, type, {});
    if (layout.isEmpty()) {
        if (!widget.isEmpty())
            record->setProperty(Widget, widget);
    }
    for (const char *name : layout) {
        if (qstrcmp(name, Widget) == 0)
            record->setProperty(Widget, widget);
        else
            // The same address as on the driver: the composite reads and
            // writes its children but never owns them.
            record->setProperty(name, recordVariant(driver->property_ptr(name)));
    }
    driver->store_record(key, record);
    return record;
}

// A combo box's option text: the translated choices joined by ";", none at
// the end, so that splitting at ";" gives the choices back.
inline QString options(const QStringList &choices)
{
    return choices.join(QLatin1Char(';'));
}

// Descriptor shorthands for the common editor kinds.
inline QJsonObject editor(const char *kind)
{
    return QJsonObject{{QStringLiteral("widget"), QLatin1String(kind)}};
}

inline QJsonObject combo(const QString &option)
{
    return QJsonObject{{QStringLiteral("widget"), QStringLiteral("QComboBox")},
                       {QStringLiteral("option"), option}};
}

inline QString empty()
{
    return QStringLiteral("");
}

} // namespace zr::catalogue
