#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "ZRHostGlobal.h"

class ZRDeviceInterface;
class ZRDeviceProperty;

// Record lookup and the walks over composite records that hosts need.
namespace ZRRecords {

// The record under a key; keys are compared without regard to case
// ("sp1_speed" finds "SP1_SPEED"). Null when there is none.
ZRHOST_EXPORT ZRDeviceProperty *find(ZRDeviceInterface *driver, const QString &key);
// The key as the driver spells it; empty when no record has it.
ZRHOST_EXPORT QString canonicalKey(ZRDeviceInterface *driver, const QString &key);
// Every key of the driver that holds a record, in registration order.
ZRHOST_EXPORT QStringList keys(ZRDeviceInterface *driver);

struct Child
{
    QString key;
    ZRDeviceProperty *record = nullptr;
};
// The children of a composite record, in the order of attachment. The
// editor descriptor and the editor reference are not children.
ZRHOST_EXPORT QList<Child> children(const ZRDeviceProperty *record);

// The record whose read frame brings this record's value: the record itself,
// or the composite that reads it with its siblings (the machine
// information). Null when the cutter cannot be asked for it: local records,
// write-only records, and the codes whose replies the driver hands to no
// record (job control, cut quality).
ZRHOST_EXPORT ZRDeviceProperty *readSource(ZRDeviceInterface *driver, ZRDeviceProperty *record);
// The cutter takes a value for it (a write frame exists and it is a setting,
// not a job or a command).
ZRHOST_EXPORT bool isWritable(const ZRDeviceProperty *record);

} // namespace ZRRecords
