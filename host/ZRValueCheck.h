#pragma once

#include <QCoreApplication>
#include <QString>
#include <QVariant>

#include "ZRHostGlobal.h"

class ZRDeviceProperty;

// Checks a value that a user typed for a record before anything is sent, and
// converts between display values and device values with the record's own
// editor conversion (ZRDeviceProperty::display_value, display_text and
// device_value: the "factor" of its editor descriptor, the editor's
// truncation to whole steps and its number formats), so a value shown or
// stored here is what the record's editor shows or stores.
//
// A value is refused when it is outside the editor's range (spin boxes), not
// one of the choices (combo boxes), not a number where one is needed, negative
// or beyond 16 bits for an unsigned one-word register, a heartbeat below one
// second, or text holding the frame bytes STX/ETX or the field separators
// ";" and ",". Groups, job records, read-only records and commands are
// refused with a message that says what to do instead.
class ZRHOST_EXPORT ZRValueCheck
{
    Q_DECLARE_TR_FUNCTIONS(ZRValueCheck)
public:
    // The outcome of check().
    struct Result
    {
        // The value can be sent.
        bool ok = false;
        // The value to store in the record and send, in the record's own type.
        QVariant device;
        // How the editor shows the device value: the value the cutter will hold.
        QString display;
        // The typed value was moved to the cutter's nearest step (display
        // then differs from what was typed).
        bool rounded = false;
        // Why the value was refused, for the user.
        QString error;
    };

    // `key` names the record in messages; empty: its label.
    static Result check(const ZRDeviceProperty *record, const QString &displayText, const QString &key = {});

    // The current value in display units, as the record's editor shows it
    // (a combo box's choice by its text; a group as its parts joined by " x ").
    static QString displayText(const ZRDeviceProperty *record);
    // A device value in display units, as the record's editor would show it.
    static QString displayText(const ZRDeviceProperty *record, const QVariant &deviceValue);

    // Two device values the editor shows alike (a value spread over two
    // 16-bit codes comes back as a signed int whatever was written).
    static bool sameValue(const ZRDeviceProperty *record, const QVariant &a, const QVariant &b);

    // The editor kind of the record's descriptor ("QSpinBox" ...), empty when none.
    static QString editorKind(const ZRDeviceProperty *record);
    // Display value = device value x factor (1 when the descriptor has none).
    static double factor(const ZRDeviceProperty *record);
};
