#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class ZRDeviceProperty;

// How a record's value looks to a user: the record's editor descriptor
// ("WIDGET") decides the display unit (display = device × factor), the
// range and the choices, exactly as the host's editor would show them.
struct EditorView
{
    QString kind;       // "QSpinBox", "QComboBox", ... or empty without descriptor
    double factor = 1;
    double min = 0;
    double max = 0;
    bool ranged = false;
    QStringList options;

    static EditorView of(const ZRDeviceProperty *record);
    bool isGroup() const { return kind == QLatin1String("QGroupBox") || kind == QLatin1String("QTabWidget"); }
};

// The value as the editor shows it ("150", "-2.500", "balanced").
QString displayValue(const ZRDeviceProperty *record);
QString displayValue(const ZRDeviceProperty *record, const QVariant &value);
// The value as the cutter holds it.
QString deviceValue(const QVariant &value);

// Turns a display-unit text into the device value that the editor would
// store. False, with a message, for text the editor would not take.
bool parseDisplayValue(const ZRDeviceProperty *record, const QString &key, const QString &text,
                       QVariant *device, QString *error);

// Whether a written device value and the one read back mean the same setting.
bool sameDeviceValue(const ZRDeviceProperty *record, const QVariant &written, const QVariant &read);
