/*
 * Makes driver objects from a root object and turns their records into a Doxygen Markdown page or
 * a map from key to label. Both public functions get their driver from makeDriver, which also
 * triggers the on-demand records, so labels and page cover the same set of keys. writeRecordPage
 * first collects the labels of the languages through its callback, then walks one reference driver
 * and streams the tables, with small helpers shaping the text of the cells. Nothing is written
 * until the labels and the driver are there, so a false return leaves the stream untouched.
 */
#include "RecordTable.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QStringList>
#include <QTextStream>
#include <memory>

#include "ZRCommonInterface.h"
#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRDeviceVersion.h"

namespace {

// The languages the driver chooses from, as it names them.
const char *const Languages[] = {"en_US", "ja_JP", "zh_CN"}; // en_US first
// Must equal the number of entries in Languages: it sizes the label array and bounds the loop that
// fills it. The tables address the languages by the fixed indexes 0, 1 and 2, so another language
// also needs another column.
constexpr int LanguageCount = 3;

// Records that appear only once the host or the cutter has done something.
struct OnDemand
{
    const char *key;
    // Goes into the page as Markdown without passing through cell(), so that backticks and
    // references keep working; a '|' in it would split the table cell.
    const char *createdBy;
};
// The rows of the on-demand table follow this order. makeDriver triggers these records, so one
// that is not listed here would turn up in the main table as if every new driver had it.
const OnDemand OnDemandRecords[] = {
    {"USB", "`setUSBPath`: the USB device path"},
    {"TCP", "`setIPAddress`: the cutter's host name or address"},
    {"TASK_START_TIME", "`startTask`: the time the job was started; reset by `stopTask`"},
    {"TASK", "the first job progress report: the job document (see @ref task_keys)"},
};

// Text that Doxygen shows as it stands inside a table cell.
QString cell(QString text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return QStringLiteral("-");
    // The ampersand has to go first: the replacements below insert entities that start with one,
    // and escaping it later would turn "&lt;" into "&amp;lt;".
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    text.replace(QLatin1Char('|'), QLatin1String("&#124;"));
    // A backslash or an at sign would start a Doxygen command, even within a table cell.
    text.replace(QLatin1Char('\\'), QLatin1String("&#92;"));
    text.replace(QLatin1Char('@'), QLatin1String("&#64;"));
    // A table row ends at the line break, so a text of several lines is joined with spaces.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Formats a command frame for a table cell. The markers for the bytes 0x02 and 0x03 go in after
// cell() has run, because they are already written as entities and cell() would escape their
// ampersands again.
QString frame(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("-");
    QString text = QString::fromUtf8(bytes);
    text = cell(text);
    text.replace(QLatin1Char('\x02'), QLatin1String("&lt;STX&gt;"));
    text.replace(QLatin1Char('\x03'), QLatin1String("&lt;ETX&gt;"));
    return QStringLiteral("<tt>%1</tt>").arg(text);
}

// Puts the type name before the value. A date is described instead of printed, since the time a
// record was made differs from one run to the next.
QString valueText(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("(none)");
    case QMetaType::QDateTime:
        return QStringLiteral("QDateTime: the time the record was made");
    case QMetaType::QStringList:
        return QStringLiteral("QStringList: ") + value.toStringList().join(QLatin1String(", "));
    case QMetaType::QJsonObject:
        return QStringLiteral("QJsonObject: ")
             + QString::fromUtf8(QJsonDocument(value.toJsonObject()).toJson(QJsonDocument::Compact));
    case QMetaType::QString:
        return QStringLiteral("QString: \"%1\"").arg(value.toString());
    // Other types, such as numbers, rely on QVariant's conversion to text: an int of 5 gives "int:
    // 5". A type that has no such conversion yields an empty string and is shown as "(empty)".
    default: {
        const QString text = value.toString();
        return QStringLiteral("%1: %2").arg(QString::fromLatin1(value.typeName()),
                                            text.isEmpty() ? QStringLiteral("(empty)") : text);
    }
    }
}

// Uses QString's default of six significant digits, so 0.025 stays "0.025" but 1234567 becomes
// "1.23457e+06". A key missing from the JSON object converts to 0.
QString number(const QJsonValue &value)
{
    return QString::number(value.toDouble());
}

// Range in display units: the editor's bounds, or its numbered choices.
QString range(const QJsonObject &editor, const QString &options)
{
    // Choices take precedence over bounds. Each one is numbered by its position from 0, so
    // "Off;On" gives "0 = Off, 1 = On".
    if (!options.isEmpty()) {
        QStringList choices;
        const QStringList texts = options.split(QLatin1Char(';'));
        for (int i = 0; i < texts.size(); ++i)
            choices << QStringLiteral("%1 = %2").arg(i).arg(texts.at(i).trimmed());
        return choices.join(QLatin1String(", "));
    }
    // One bound is enough to show a range; the absent one reads as 0, so an editor with only a
    // "max" of 50 gives "0 to 50".
    if (editor.contains(QLatin1String("min")) || editor.contains(QLatin1String("max")))
        return QStringLiteral("%1 to %2").arg(number(editor.value(QLatin1String("min"))),
                                              number(editor.value(QLatin1String("max"))));
    return QString();
}

// A driver with the records made on demand.
std::unique_ptr<ZRDeviceInterface> makeDriver(ZRDeviceInterface *root)
{
    // The new object belongs to the returned pointer, while root stays with the caller. A null
    // result is passed on, and both public functions test for it.
    std::unique_ptr<ZRDeviceInterface> driver(root->initInstance());
    if (!driver)
        return driver;
    driver->setUSBPath(QStringLiteral("/dev/ttyACM0"));
    driver->setIPAddress(QStringLiteral("127.0.0.1"));
    // Not connected: the job's frames are dropped, its start time is kept.
    driver->startTask();
    // Feeds in a progress report as if the cutter had sent it, which makes the TASK record. A
    // driver without this interface gets no such record, and its row is then left out of the
    // on-demand table.
    if (auto *common = qobject_cast<ZRCommonInterface *>(driver.get()))
        common->decode_task(QStringLiteral("66,0,,0,0,0,0,0,0"));
    return driver;
}

// Tells children from other dynamic properties by asking property_ptr for each name: a name that
// gives no record is not a child. The order of dynamicPropertyNames() is kept, and a record
// without children gives an empty list.
QStringList childKeys(ZRDeviceProperty *record)
{
    QStringList children;
    for (const QByteArray &name : record->dynamicPropertyNames())
        if (record->property_ptr(name.constData()))
            children << QString::fromLatin1(name);
    return children;
}

} // namespace

// An empty map means that no driver could be made; writeRecordPage treats it as a failure of that
// language. The labels are held as strings, so they outlive the driver, which is deleted on
// return.
QHash<QByteArray, QString> recordLabels(ZRDeviceInterface *root)
{
    QHash<QByteArray, QString> labels;
    std::unique_ptr<ZRDeviceInterface> driver = makeDriver(root);
    if (!driver)
        return labels;
    for (const QByteArray &key : driver->dynamicPropertyNames())
        if (ZRDeviceProperty *record = driver->property_ptr(key.constData()))
            labels.insert(key, record->label());
    return labels;
}

bool writeRecordPage(ZRDeviceInterface *root, const QString &className, const LabelSource &labelsOf,
                     QTextStream &out)
{
    // Labels come before anything else because a source may fail; the first language without
    // labels ends the work.
    QHash<QByteArray, QString> labels[LanguageCount];
    for (int i = 0; i < LanguageCount; ++i) {
        labels[i] = labelsOf(QString::fromLatin1(Languages[i]));
        if (labels[i].isEmpty())
            return false;
    }
    std::unique_ptr<ZRDeviceInterface> reference = makeDriver(root);
    if (!reference)
        return false;

    // A key that a language has no label for gives an empty string, which cell() shows as a dash.
    auto label = [&](int language, const QByteArray &key) { return labels[language].value(key); };
    // The comparison is between a QByteArray and a C string, so it compares the characters and not
    // the pointers.
    auto isOnDemand = [](const QByteArray &key) {
        for (const OnDemand &entry : OnDemandRecords)
            if (key == entry.key)
                return true;
        return false;
    };
    const QMetaEnum commandTypes = QMetaEnum::fromType<ZRDeviceInterface::ZRDeviceCMDType>();

    out << "Records of the " << className << " {#records}\n"
        << "==========\n\n"
        << "Generated by `zr-records --format markdown` from the plug-in of version "
        << ZRDEVICE_VERSION << " itself, so it lists what a driver object really holds.\n\n"
        << "A driver object made by `initInstance` holds these records, in the order of "
           "their registration (the order of `dynamicPropertyNames()`, which reply dispatch "
           "follows). Fetch one with `property_ptr(key)`; the driver owns it.\n\n"
        << "- *Labels* are the driver's own texts in each language it chooses from the "
           "system locale: en_US (any locale but ja_JP and zh_CN), ja_JP, and zh_CN, which "
           "shows the Chinese source texts.\n"
        << "- *Unit* is the text shown after the editor (en_US).\n"
        << "- *Value* is the type and the initial value. The type decides how a reply is "
           "decoded; keep it when you call `setValue`.\n"
        << "- *Factor* turns device units into display units: the editor shows the value "
           "times the factor. *Range* is the editor's range in display units, or its "
           "numbered choices.\n"
        << "- *Read* and *write* are the frames of `get_cmd_bytes()` and `set_cmd_bytes()` "
           "with the initial value; &lt;STX&gt; is the byte 0x02, &lt;ETX&gt; 0x03. A dash: "
           "the record is never read (or written) by a frame of its own.\n\n";

    // The header, the separator line and each row below have twelve cells; a column has to be
    // added or removed in all three.
    out << "| Key | Label (en_US) | Label (ja_JP) | Label (zh_CN, source) | Unit | Value | Command "
           "| Editor | Factor | Range | Read | Write |\n"
        << "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    // Filled during the main pass, so the composites are listed in registration order too.
    QList<QByteArray> composites;
    const QList<QByteArray> keys = reference->dynamicPropertyNames();
    for (const QByteArray &key : keys) {
        ZRDeviceProperty *record = reference->property_ptr(key.constData());
        if (!record || isOnDemand(key))
            continue;
        // A record without this property gives an empty object, which leaves the editor, factor
        // and range cells as dashes.
        const QJsonObject editor = record->property("WIDGET").toJsonObject();
        // Three cases: a stated factor is shown as it is, an editor without one shows 1 because
        // its value is not scaled, and a record without an editor shows a dash.
        const QString factor = editor.contains(QLatin1String("factor"))
                             ? number(editor.value(QLatin1String("factor")))
                             : (editor.isEmpty() ? QString() : QStringLiteral("1"));
        out << "| <tt>" << key << "</tt> \\anchor record_" << key.toLower()
            << " | " << cell(label(0, key)) << " | " << cell(label(1, key)) << " | "
            << cell(label(2, key)) << " | " << cell(record->uint()) << " | "
            << cell(valueText(record->value())) << " | "
            << commandTypes.valueToKey(record->cmd_type()) << " | "
            << cell(editor.value(QLatin1String("widget")).toString()) << " | " << cell(factor)
            << " | " << cell(range(editor, editor.value(QLatin1String("option")).toString()))
            << " | " << frame(record->get_cmd_bytes()) << " | " << frame(record->set_cmd_bytes())
            << " |\n";
        if (!childKeys(record).isEmpty())
            composites << key;
    }

    out << "\n## Composite records {#record_composites}\n\n"
        << "A composite record refers to its children (in this order) without owning them; "
           "each child is also a record of the driver under its own key. The editor of a "
           "composite with a QGroupBox descriptor holds the children's editors.\n\n"
        << "| Composite | Children |\n|---|---|\n";
    // The list holds only keys whose record was found in the pass above, and the driver has not
    // changed since, so the pointer needs no test here.
    for (const QByteArray &key : composites)
        out << "| <tt>" << key << "</tt> | <tt>"
            << childKeys(reference->property_ptr(key.constData())).join(QLatin1String("</tt>, <tt>"))
            << "</tt> |\n";

    out << "\n## Records made on demand {#record_on_demand}\n\n"
        << "These appear once the host or the cutter has done something; like every "
           "record, the driver owns and deletes them.\n\n"
        << "| Key | Label (en_US) | Label (ja_JP) | Label (zh_CN, source) | Value | Made by |\n"
        << "|---|---|---|---|---|---|\n";
    for (const OnDemand &entry : OnDemandRecords) {
        const QByteArray key(entry.key);
        ZRDeviceProperty *record = reference->property_ptr(entry.key);
        // A trigger in makeDriver may have made no record, as when the driver lacks the common
        // interface; the row is then dropped.
        if (!record)
            continue;
        // The anchor has the same lower-case form as in the main table, so TASK gets record_task.
        // Only the type of the value is shown, since the value itself comes from the inputs
        // makeDriver used.
        out << "| <tt>" << key << "</tt> \\anchor record_" << key.toLower()
            << " | " << cell(label(0, key)) << " | " << cell(label(1, key)) << " | "
            << cell(label(2, key)) << " | " << cell(QString::fromLatin1(record->value().typeName()))
            << " | " << entry.createdBy << " |\n";
    }

    // The separator closes one tag pair and opens the next, so each key stands in its own pair
    // while the commas stay outside.
    auto list = [](const QList<QString> &keys) {
        return QStringLiteral("<tt>") + QStringList(keys).join(QLatin1String("</tt>, <tt>"))
             + QStringLiteral("</tt>");
    };
    out << "\n## Property lists {#record_lists}\n\n"
        << "The keys a host shows, in this order. A key may name no record (`property_ptr` "
           "gives null): skip it.\n\n"
        << "- `userProperty()`, the user settings: " << list(reference->userProperty()) << "\n"
        << "- `sysProperty()`, the system information: " << list(reference->sysProperty())
        << "\n";
    // True says that the page was produced, not that it reached its device; the owner of the
    // stream has to flush it and check for write errors.
    return true;
}
