/*
 * Keeps a record's value, codes and texts and signals changes to them. init() fills the fields
 * silently and advances a process-wide count, while setValue() checks the new value against both
 * the previous and the current one before it signals. Child records are found through QObject's
 * dynamic properties, not through members.
 */
#include "ZRDeviceProperty.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

#include "RecordPointer.h"

ZRDeviceProperty::ZRDeviceProperty(QObject *parent)
    : QObject(parent)
    , m_label(QLatin1String(""))
    , m_unit(QLatin1String(""))
{
}

// A copy carries the value and codes but neither parameters nor dynamic
// properties (editor descriptor, editor, children).
ZRDeviceProperty::ZRDeviceProperty(const ZRDeviceProperty &other)
    : QObject(nullptr)
    , m_value(other.m_value)
    , m_previous(other.m_previous)
    , m_get(other.m_get)
    , m_set(other.m_set)
    , m_len(other.m_len)
    , m_label(other.m_label)
    , m_unit(other.m_unit)
    , m_type(other.m_type)
{
}

ZRDeviceProperty::~ZRDeviceProperty() = default;

namespace {
// Shared by the records of all threads, hence atomic. Relaxed order keeps the count exact but does
// not publish a record's new fields to another thread.
std::atomic<quint64> initCount{0};
} // namespace

quint64 ZRDeviceProperty::init_count()
{
    return initCount.load(std::memory_order_relaxed);
}

bool ZRDeviceProperty::init(QVariant value, QString label, QString unit, int get, int set,
                            int len, ZRDeviceInterface::ZRDeviceCMDType type,
                            QList<QString> param)
{
    // Both start equal, so setting the initial value again is silent.
    m_previous = value;
    m_value = value;
    m_label = label;
    m_unit = unit;
    m_get = get;
    m_set = set;
    m_len = len;
    m_type = type;
    m_param = param;
    initCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

const QVariant &ZRDeviceProperty::value() const
{
    return m_value;
}

void ZRDeviceProperty::setValue(const QVariant &value)
{
    // A return to the value held before the last notified change is silent.
    if (value == m_previous) {
        // m_previous stays as it is: from 10, setValue(20) signals, setValue(10) is silent, and
        // another setValue(20) signals again.
        m_value = value;
        return;
    }
    if (value == m_value)
        return;
    // After 10, 20 and 30, m_previous holds 20, so a return to 20 is silent but one to 10 signals.
    // Both fields are set before the signal because a handler may read the value or delete the
    // driver.
    m_previous = m_value;
    m_value = value;
    emit valueChanged();
}

QString ZRDeviceProperty::label() const { return m_label; }
QString ZRDeviceProperty::uint() const { return m_unit; }
int ZRDeviceProperty::get_cmd_int() const { return m_get; }
int ZRDeviceProperty::set_cmd_int() const { return m_set; }
int ZRDeviceProperty::cmd_len() const { return m_len; }
ZRDeviceInterface::ZRDeviceCMDType ZRDeviceProperty::cmd_type() const { return m_type; }
QList<QString> ZRDeviceProperty::param() const { return m_param; }

void ZRDeviceProperty::ret_Status(int ret)
{
    emit retStatus(ret);
}

ZRDeviceProperty *ZRDeviceProperty::property_ptr(const char *name) const
{
    // An unset name gives an invalid variant, which comes back as null.
    return zr::recordFromVariant(property(name));
}

QDebug operator<<(QDebug debug, const ZRDeviceProperty &record)
{
    // Restores the stream's spacing and quoting on return, which also undoes the noquote() below.
    QDebugStateSaver saver(debug);
    debug << "\n"
          << "label : " << record.label() << "\n"
          << "value : " << record.value()
          << "get : " << record.get_cmd_int()
          << "set : " << record.set_cmd_int()
          << "len : " << record.cmd_len()
          << " type : " << record.cmd_type() << "\n"
          << "set cmd : " << record.set_cmd_bytes() << "\n"
          << "get cmd : " << record.get_cmd_bytes() << "\n"
          << "child : ";
    const QList<QByteArray> names = record.dynamicPropertyNames();
    // Joined by hand into text such as "QList(WIDGET, UI_CTRL)"; children appear by name only,
    // without their contents.
    QByteArray list = "QList(";
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i)
            list += ", ";
        list += names.at(i);
    }
    list += ")";
    debug.noquote() << list.constData();
    const QVariant widget = record.property("WIDGET");
    if (widget.isValid())
        debug << "widget : "
              << QJsonDocument(widget.toJsonObject()).toJson(QJsonDocument::Compact).constData();
    debug << "\n";
    return debug;
}
