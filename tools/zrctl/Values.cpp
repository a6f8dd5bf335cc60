/*
 * Converts settings between the units a device record stores and the units its editor shows, where
 * display = device × factor. EditorView::of reads the record's "WIDGET" descriptor afresh on each
 * call, and both directions branch on the resulting kind, so an editor kind added to one needs its
 * counterpart in the other. parseDisplayValue turns user text into a device value or an error
 * message and leaves the record untouched. sameDeviceValue then judges a written and a read-back
 * value by their displayed form.
 */
#include "Values.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtMath>

#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"

EditorView EditorView::of(const ZRDeviceProperty *record)
{
    EditorView view;
    // A record without this property yields an empty object, hence an empty kind, factor 1 and no
    // range, which sends callers to their type-based fallbacks.
    const QJsonObject descriptor = record->property("WIDGET").toJsonObject();
    view.kind = descriptor.value(QStringLiteral("widget")).toString();
    view.factor = descriptor.value(QStringLiteral("factor")).toDouble(1);
    // The editors' own defaults when the descriptor leaves the range out.
    if (view.kind == QLatin1String("QSpinBox")) {
        view.ranged = true;
        view.min = descriptor.value(QStringLiteral("min")).toInt(0);
        view.max = descriptor.value(QStringLiteral("max")).toInt(1000);
    } else if (view.kind == QLatin1String("QDoubleSpinBox")) {
        view.ranged = true;
        view.min = descriptor.value(QStringLiteral("min")).toDouble(0);
        view.max = descriptor.value(QStringLiteral("max")).toDouble(0);
    } else if (view.kind == QLatin1String("QComboBox")) {
        const QString option = descriptor.value(QStringLiteral("option")).toString();
        // Splitting an empty string would give one empty option, so the list stays empty instead
        // and max becomes -1, which admits no index. Empty parts inside a list are kept because
        // position is the value: in "a;;c", c must stay 2.
        if (!option.isEmpty())
            view.options = option.split(QLatin1Char(';'), Qt::KeepEmptyParts);
        view.ranged = true;
        view.min = 0;
        view.max = view.options.size() - 1;
    }
    return view;
}

// The 'g' format drops trailing zeros, so 150.0 gives "150" and 2.5 gives "2.5".
static QString shortest(double d)
{
    return QStringLiteral("%1").arg(d, 0, 'g', -1);
}

QString deviceValue(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QJsonObject:
        return QString::fromUtf8(QJsonDocument(value.toJsonObject()).toJson(QJsonDocument::Compact));
    case QMetaType::QStringList:
        return value.toStringList().join(QLatin1String(", "));
    default:
        return value.toString();
    }
}

QString displayValue(const ZRDeviceProperty *record)
{
    return displayValue(record, record->value());
}

QString displayValue(const ZRDeviceProperty *record, const QVariant &value)
{
    const EditorView view = EditorView::of(record);
    if (view.kind == QLatin1String("QSpinBox"))
        return QString::number(int(value.toInt() * view.factor));
    if (view.kind == QLatin1String("QDoubleSpinBox"))
        return QString::number(value.toDouble() * view.factor, 'f', 3);
    if (view.kind == QLatin1String("QLineEdit"))
        return view.factor == 1 ? value.toString() : shortest(value.toDouble() * view.factor);
    if (view.kind == QLatin1String("QComboBox")) {
        const int index = int(value.toInt() * view.factor);
        // An index with no matching option is shown as its bare number rather than hidden.
        if (index >= 0 && index < view.options.size())
            return view.options.at(index).trimmed();
        return QString::number(index);
    }
    return deviceValue(value);
}

// Compares in display units with both bounds included, and writes *error only on refusal. Views
// without a range accept everything.
static bool inRange(const EditorView &view, double display, const QString &key, const QString &text,
                    QString *error)
{
    if (!view.ranged || (display >= view.min && display <= view.max))
        return true;
    *error = QStringLiteral("%1=%2 is out of range: give %3 to %4")
                 .arg(key, text, shortest(view.min), shortest(view.max));
    return false;
}

// Refusals that concern the record come first, then the text is parsed by editor kind. Go by the
// return value, not by *device: the last branch assigns it even when the number fails to parse.
bool parseDisplayValue(const ZRDeviceProperty *record, const QString &key, const QString &text,
                       QVariant *device, QString *error)
{
    const EditorView view = EditorView::of(record);
    const ZRDeviceInterface::ZRDeviceCMDType type = record->cmd_type();

    if (view.isGroup()) {
        QStringList parts;
        // Only names that property_ptr resolves to a non-null pointer are listed as parts.
        for (const QByteArray &name : record->dynamicPropertyNames())
            if (record->property_ptr(name.constData()))
                parts << QString::fromLatin1(name);
        *error = QStringLiteral("%1 is a group: set its parts %2").arg(key, parts.join(QLatin1String(", ")));
        return false;
    }
    if (type == ZRDeviceInterface::NUM || type == ZRDeviceInterface::PLT
        || type == ZRDeviceInterface::PPLT || type == ZRDeviceInterface::QRPLT) {
        *error = QStringLiteral("%1 belongs to a job: use zrctl job").arg(key);
        return false;
    }
    if (type == ZRDeviceInterface::UnCMD || record->set_cmd_int() == 0
        || view.kind == QLatin1String("QLabel")) {
        *error = QStringLiteral("%1 is read-only: the cutter takes no value for it").arg(key);
        return false;
    }

    const QString trimmed = text.trimmed();
    bool ok = false;
    if (view.kind == QLatin1String("QSpinBox")) {
        const int display = trimmed.toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("%1=%2: give a whole number").arg(key, text);
            return false;
        }
        // The range is in display units, so this check must precede the division. With factor 0.5,
        // "150" is checked as 150 and stored as 300.
        if (!inRange(view, display, key, text, error))
            return false;
        *device = int(display / view.factor);
        return true;
    }
    if (view.kind == QLatin1String("QDoubleSpinBox")) {
        double display = trimmed.toDouble(&ok);
        if (!ok || !qIsFinite(display)) {
            *error = QStringLiteral("%1=%2: give a number").arg(key, text);
            return false;
        }
        if (!inRange(view, display, key, text, error))
            return false;
        // For example, 2.34567 becomes 2346 / 1000.0 = 2.346 before the factor is applied.
        display = qRound64(display * 1000) / 1000.0; // the editor keeps three decimals
        *device = display / view.factor;
        return true;
    }
    if (view.kind == QLatin1String("QComboBox")) {
        // A whole number is taken as an index first; option text is tried only when that fails.
        int index = trimmed.toInt(&ok);
        if (!ok) {
            // An option's text, or the start of only one option's text.
            index = -1;
            // With "low;lower;high", "h" picks 2, "lo" is refused because two options start with
            // it, and "low" picks 0 since an exact match beats any prefix. Empty text is kept out
            // of the prefix test because every option starts with it.
            int starts = 0, startIndex = -1;
            for (int i = 0; i < view.options.size(); ++i) {
                const QString option = view.options.at(i).trimmed();
                if (option.compare(trimmed, Qt::CaseInsensitive) == 0)
                    index = i;
                else if (!trimmed.isEmpty() && option.startsWith(trimmed, Qt::CaseInsensitive))
                    ++starts, startIndex = i;
            }
            if (index < 0 && starts == 1)
                index = startIndex;
            if (index < 0) {
                QStringList choices;
                for (const QString &option : view.options)
                    choices << option.trimmed();
                *error = QStringLiteral("%1=%2: choose one of %3 (or its number 0 to %4)")
                             .arg(key, text, choices.join(QLatin1String(", ")))
                             .arg(view.options.size() - 1);
                return false;
            }
        }
        if (!inRange(view, index, key, text, error))
            return false;
        *device = int(index / view.factor);
        return true;
    }
    if (view.kind == QLatin1String("QLineEdit") && view.factor != 1) {
        const double display = trimmed.toDouble(&ok);
        if (!ok || !qIsFinite(display)) {
            *error = QStringLiteral("%1=%2: give a number").arg(key, text);
            return false;
        }
        *device = shortest(display / view.factor);
        return true;
    }
    // The untrimmed text is stored, so leading and trailing spaces survive.
    if (view.kind == QLatin1String("QLineEdit")) {
        *device = text;
        return true;
    }

    // No editor: the text must fit the value's own type.
    switch (record->value().metaType().id()) {
    case QMetaType::Int:
        *device = trimmed.toInt(&ok);
        break;
    case QMetaType::UInt:
        *device = trimmed.toUInt(&ok);
        break;
    case QMetaType::Double:
        *device = trimmed.toDouble(&ok);
        break;
    // Other types, strings included, take the text as typed and cannot fail here.
    default:
        *device = text;
        ok = true;
    }
    if (!ok)
        *error = QStringLiteral("%1=%2: give a number").arg(key, text);
    return ok;
}

bool sameDeviceValue(const ZRDeviceProperty *record, const QVariant &written, const QVariant &read)
{
    // A value spread over 16-bit codes comes back as a signed int whatever
    // was written, so compare what the editor would show.
    const QString a = displayValue(record, written);
    const QString b = displayValue(record, read);
    // Differences too small to display count as equal: a QDoubleSpinBox with factor 1 shows both
    // 1.0001 and 1.0002 as "1.000".
    if (a == b)
        return true;
    bool okA = false, okB = false;
    const double da = a.toDouble(&okA), db = b.toDouble(&okB);
    // Catches one number spelled two ways, such as "2.50" written and "2.5" read back. Both sides
    // must parse, so differing words never match.
    return okA && okB && qAbs(da - db) < 1e-9;
}
