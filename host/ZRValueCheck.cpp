/*
 * Turns typed text into the device value for a record, or into an error text for the user, and
 * leaves the record itself unchanged. The check first turns away records that take no value, then
 * picks a branch by command code, editor kind or value type. In the numeric branches the editor's
 * range is tested before the conversion, because it is in display units, and the register's limits
 * after it, because they are in device units. A branch that fails has already put its message into
 * the result and returns at once; ok is set as the last step of a branch that succeeds.
 */
#include "ZRValueCheck.h"

#include <QJsonObject>
#include <QStringList>
#include <QtMath>

#include <cmath>
#include <limits>

#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRProtocol.h"
#include "ZRRecords.h"

namespace {

// The editor's range and choices, which the checks need; the conversion
// between display and device values is the record's own
// (ZRDeviceProperty::display_value, device_value).
struct Editor
{
    QJsonObject descriptor;
    QString kind;
    double factor = 1;
    bool ranged = false;
    double min = 0;
    double max = 0;
    QStringList options;
};

// The descriptor is read from the record anew on each call. A record without one gives an empty
// kind, the factor 1 and no range, so it falls through the editor branches of check to those that
// go by value type.
Editor editorOf(const ZRDeviceProperty *record)
{
    Editor e;
    const QJsonObject d = record->property("WIDGET").toJsonObject();
    e.descriptor = d;
    e.kind = d.value(QStringLiteral("widget")).toString();
    e.factor = d.value(QStringLiteral("factor")).toDouble(1);
    // The editors' own defaults where the descriptor leaves the range out.
    if (e.kind == QLatin1String("QSpinBox")) {
        e.ranged = true;
        e.min = d.value(QStringLiteral("min")).toInt(0);
        e.max = d.value(QStringLiteral("max")).toInt(1000);
    } else if (e.kind == QLatin1String("QDoubleSpinBox")) {
        e.ranged = true;
        e.min = d.value(QStringLiteral("min")).toDouble(0);
        e.max = d.value(QStringLiteral("max")).toDouble(0);
    } else if (e.kind == QLatin1String("QComboBox")) {
        e.options = ZRDeviceProperty::option_items(d);
        e.ranged = true;
        e.min = 0;
        // The range counts indexes: three choices give 0 to 2, and an empty list gives a maximum
        // of -1, which no index can meet.
        e.max = e.options.size() - 1;
    }
    return e;
}

bool isIntegral(int typeId)
{
    return typeId == QMetaType::Int || typeId == QMetaType::UInt || typeId == QMetaType::LongLong
           || typeId == QMetaType::ULongLong;
}

bool isOneWordRegister(const ZRDeviceProperty *record)
{
    return record->cmd_type() == ZRDeviceInterface::CMD && record->cmd_len() == 1;
}

QString nameOf(const ZRDeviceProperty *record, const QString &key)
{
    return key.isEmpty() ? record->label() : key;
}

} // namespace

QString ZRValueCheck::editorKind(const ZRDeviceProperty *record)
{
    return record ? editorOf(record).kind : QString();
}

double ZRValueCheck::factor(const ZRDeviceProperty *record)
{
    return record ? editorOf(record).factor : 1.0;
}

QString ZRValueCheck::displayText(const ZRDeviceProperty *record)
{
    return record ? displayText(record, record->value()) : QString();
}

QString ZRValueCheck::displayText(const ZRDeviceProperty *record, const QVariant &value)
{
    if (!record)
        return QString();
    const Editor e = editorOf(record);
    // A group is shown through its children, each with the value it holds now, and the value
    // passed in is not used. Two parts shown as 10 and 20 give "10 x 20"; a group inside a group
    // is opened the same way.
    if (e.kind == QLatin1String("QGroupBox") || e.kind == QLatin1String("QTabWidget")) {
        QStringList parts;
        for (const ZRRecords::Child &child : ZRRecords::children(record))
            parts << displayText(child.record);
        return parts.join(QLatin1String(" x "));
    }
    const QString text = ZRDeviceProperty::display_text(e.descriptor, value);
    // A choice without the spaces its item text may carry.
    return e.kind == QLatin1String("QComboBox") ? text.trimmed() : text;
}

bool ZRValueCheck::sameValue(const ZRDeviceProperty *record, const QVariant &a, const QVariant &b)
{
    const QString ta = displayText(record, a);
    const QString tb = displayText(record, b);
    if (ta == tb)
        return true;
    // Texts that differ still match when both read as the same number, such as 1.50 and 1.5. If
    // either is not a number, the values count as different.
    bool okA = false, okB = false;
    const double da = ta.toDouble(&okA), db = tb.toDouble(&okB);
    return okA && okB && qAbs(da - db) < 1e-9;
}

ZRValueCheck::Result ZRValueCheck::check(const ZRDeviceProperty *record, const QString &text, const QString &key)
{
    Result r;
    if (!record) {
        r.error = tr("There is no such setting.");
        return r;
    }
    const QString name = nameOf(record, key);
    const Editor e = editorOf(record);
    const ZRDeviceInterface::ZRDeviceCMDType type = record->cmd_type();
    // The type of the value held now decides the type that is stored, so this is taken before any
    // branch looks at the text.
    const int typeId = record->value().metaType().id();

    const QList<ZRRecords::Child> parts = ZRRecords::children(record);
    // Comes before the test for writable records, which would call a group of type UnCMD read-only
    // instead of naming the parts to set. Having children is not enough to be a group: a record
    // with another command type and another editor kind goes on to the checks below.
    if (!parts.isEmpty() && (type == ZRDeviceInterface::UnCMD || e.kind == QLatin1String("QGroupBox")
                             || e.kind == QLatin1String("QTabWidget"))) {
        QStringList keys;
        for (const ZRRecords::Child &child : parts)
            keys << child.key;
        r.error = tr("%1 is a group: set its parts %2.").arg(name, keys.join(QLatin1String(", ")));
        return r;
    }
    if (type == ZRDeviceInterface::NUM || type == ZRDeviceInterface::PLT || type == ZRDeviceInterface::PPLT
        || type == ZRDeviceInterface::QRPLT) {
        r.error = tr("%1 belongs to a job: start a job instead.").arg(name);
        return r;
    }
    // isWritable refuses this code too; testing it here gives the user the more useful message.
    if (record->set_cmd_int() == ZRProtocol::JobControl) {
        r.error = tr("%1 is a job command: pause, resume or stop the job instead.").arg(name);
        return r;
    }
    if (!ZRRecords::isWritable(record) || e.kind == QLatin1String("QLabel")) {
        r.error = tr("%1 is read-only: the cutter takes no value for it.").arg(name);
        return r;
    }

    const QString trimmed = text.trimmed();
    const auto number = [&](double *out) {
        bool ok = false;
        *out = trimmed.toDouble(&ok);
        if (!ok || !qIsFinite(*out)) {
            r.error = tr("%1=%2: give a number.").arg(name, text);
            return false;
        }
        return true;
    };
    const auto inRange = [&](double display) {
        if (!e.ranged || (display >= e.min && display <= e.max))
            return true;
        r.error = tr("%1=%2 is out of range: give %3 to %4.")
                      .arg(name, text, QString::number(e.min), QString::number(e.max));
        return false;
    };
    // The device value that the record's editor stores (or the typed number
    // where the record has no converting editor), in the record's own type,
    // within what its register holds. A register holds whole numbers: a
    // device value between two of them is moved to the nearest and reported
    // as rounded.
    const auto store = [&](const QVariant &converted) {
        // A one-word register takes this path even when the record's value is a double, and so
        // does any record longer than one word.
        if (isIntegral(typeId) || isOneWordRegister(record) || record->cmd_len() > 1) {
            double device = converted.toDouble();
            const double whole = std::round(device);
            // The tolerance grows with the value, so the noise of a floating-point division is not
            // reported: 10010.000000000002 counts as 10010. A real fraction is, so 2.4 becomes 2
            // and is marked rounded. Halves move away from zero, 2.5 to 3.
            if (qAbs(whole - device) > 1e-9 * qMax(1.0, qAbs(device)))
                r.rounded = true;
            device = whole;
            // Must come before the word limits, which would let -5 through to the unsigned cast.
            if (isOneWordRegister(record) && typeId == QMetaType::UInt && device < 0) {
                r.error = tr("%1=%2: the cutter holds no negative value here.").arg(name, text);
                return false;
            }
            // The limits span both readings of a 16-bit word, unsigned and signed: 65535 and
            // -32768 pass, 65536 and -32769 do not. The message gives the upper limit in display
            // units, as the user typed.
            if (isOneWordRegister(record) && (device > 65535 || device < -32768)) {
                r.error = tr("%1=%2 is out of range: the cutter holds at most %3.")
                              .arg(name, text, displayText(record, QVariant(65535u)));
                return false;
            }
            // Converting a double that int cannot hold is undefined in C++, so this must stay
            // ahead of the casts to int. For one-word registers the limits above are already
            // tighter.
            if (device > double(std::numeric_limits<int>::max()) || device < double(std::numeric_limits<int>::min())) {
                r.error = tr("%1=%2 is out of range.").arg(name, text);
                return false;
            }
            if (record->cmd_len() > 1)
                r.device = int(device); // two 16-bit halves of a signed value
            else if (typeId == QMetaType::UInt)
                r.device = uint(device);
            else
                r.device = int(device);
        } else if (typeId == QMetaType::Double) {
            r.device = converted.toDouble();
        } else {
            r.device = converted.toString();
        }
        return true;
    };
    // Catches rounding that store cannot see because it happened in the conversion to a device
    // value. If 1.2346 is shown back as 1.235, the two differ by far more than the tolerance and
    // the result is marked rounded.
    const auto finish = [&] {
        r.display = displayText(record, r.device);
        if (!r.rounded && !r.display.isEmpty()) {
            bool ok = false;
            const double typed = trimmed.toDouble(&ok);
            // This overwrites the ok of the typed text, which the callers have already parsed as a
            // number. A display that is not a number is left unmarked.
            const double shown = r.display.toDouble(&ok);
            if (ok && qAbs(typed - shown) > 1e-9 * qMax(1.0, qAbs(typed)))
                r.rounded = true;
        }
        r.ok = true;
        return r;
    };

    // Placed ahead of the editor branches, so the descriptor's range and factor do not apply: the
    // seconds are stored as typed, from 1 to 65535.
    if (record->get_cmd_int() == ZRProtocol::Heartbeat || record->set_cmd_int() == ZRProtocol::Heartbeat) {
        bool ok = false;
        const int seconds = trimmed.toInt(&ok);
        if (!ok || seconds < 1 || seconds > 65535) {
            r.error = tr("%1=%2: give a whole number of seconds, at least 1.").arg(name, text);
            return r;
        }
        r.device = seconds;
        r.display = QString::number(seconds);
        r.ok = true;
        return r;
    }

    if (e.kind == QLatin1String("QSpinBox")) {
        bool ok = false;
        // toInt refuses a fraction, so "12.5" ends here with an error and is not rounded.
        const int display = trimmed.toInt(&ok);
        if (!ok) {
            r.error = tr("%1=%2: give a whole number.").arg(name, text);
            return r;
        }
        if (!inRange(display) || !store(ZRDeviceProperty::device_value(e.descriptor, display)))
            return r;
        return finish();
    }
    if (e.kind == QLatin1String("QDoubleSpinBox")) {
        double display = 0;
        if (!number(&display) || !inRange(display))
            return r;
        // Kept to the editor's three decimals.
        if (!store(ZRDeviceProperty::device_value(e.descriptor, display)))
            return r;
        return finish();
    }
    if (e.kind == QLatin1String("QComboBox")) {
        bool ok = false;
        // A number is taken as an index before any text is compared: typing 2 picks the third
        // choice, even if another choice reads "2".
        int index = trimmed.toInt(&ok);
        if (!ok) {
            // A choice's text, or the start of exactly one choice's text.
            index = -1;
            int starts = 0, startIndex = -1;
            // With the choices Low, Lower and High, "low" picks Low because a full match beats a
            // start, "h" picks High, and "lo" starts two of them and is refused. Empty input would
            // start every choice, so it is kept out of the count.
            for (int i = 0; i < e.options.size(); ++i) {
                const QString option = e.options.at(i).trimmed();
                if (option.compare(trimmed, Qt::CaseInsensitive) == 0)
                    index = i;
                else if (!trimmed.isEmpty() && option.startsWith(trimmed, Qt::CaseInsensitive))
                    ++starts, startIndex = i;
            }
            if (index < 0 && starts == 1)
                index = startIndex;
        }
        // Catches text that matched nothing, which left the index at -1, as well as a typed number
        // outside the list.
        if (index < 0 || index >= e.options.size()) {
            QStringList choices;
            for (const QString &option : e.options)
                choices << option.trimmed();
            r.error = tr("%1=%2: choose one of %3 (or its number 0 to %4).")
                          .arg(name, text, choices.join(QLatin1String(", ")))
                          .arg(e.options.size() - 1);
            return r;
        }
        if (!store(ZRDeviceProperty::device_value(e.descriptor, index)))
            return r;
        // Does not go through finish, which compares the typed number with the shown one: index 2
        // for a choice that reads "30" would be marked rounded.
        r.display = displayText(record, r.device);
        r.ok = true;
        return r;
    }
    // This editor has no range, so the limits in store are the ones that apply. With the factor 1
    // the record goes on to the branches by value type.
    if (e.kind == QLatin1String("QLineEdit") && e.factor != 1) {
        double display = 0;
        // Six significant digits, as the editor stores it: 1.001 with the
        // factor 0.0001 is 10010, a whole step.
        if (!number(&display) || !store(ZRDeviceProperty::device_value(e.descriptor, display)))
            return r;
        return finish();
    }

    // A text value, or a value without an editor: it must fit the value's type.
    if (typeId == QMetaType::QString || !record->value().isValid()) {
        // STX and ETX are tested ahead of the general control character test, which would also
        // refuse them but could not name the byte.
        for (const QChar c : text) {
            if (c == QLatin1Char(ZRProtocol::Stx) || c == QLatin1Char(ZRProtocol::Etx)) {
                r.error = tr("%1: the text holds the control byte %2, which the command frame cannot carry.")
                              .arg(name, c == QLatin1Char(ZRProtocol::Stx) ? QStringLiteral("STX (0x02)")
                                                                            : QStringLiteral("ETX (0x03)"));
                return r;
            }
            if (c == QLatin1Char(';') || c == QLatin1Char(',')) {
                r.error = tr("%1: the text holds \"%2\", which separates the fields of a command.").arg(name, c);
                return r;
            }
            if (c.unicode() < 0x20) {
                r.error = tr("%1: the text holds a control character.").arg(name);
                return r;
            }
        }
        // The text is kept as typed, with its outer spaces, unlike the branches above that work on
        // the trimmed text.
        r.device = text;
        r.display = text;
        r.ok = true;
        return r;
    }
    // What is left is a number without a converting editor, so it goes to store unconverted and
    // without a range test. For a record that holds an int, 7.6 is stored as 8 and marked rounded.
    double display = 0;
    if (!number(&display))
        return r;
    if (!store(QVariant(display)))
        return r;
    return finish();
}
