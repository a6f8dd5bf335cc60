// Reply fields into a record's set_decode, both overloads, for every record
// of the model's catalogue and for records of the value types and command
// kinds the catalogue does not happen to use.
//
// Input: a first line naming the record, then one field per line. A first
// line "=KEY" hands the rest of the input, unsplit, to set_decode(QString).
// A key that names no record picks one by the key's bytes.
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <cstdint>

#include "FuzzSupport.h"
#include "RecordPointer.h"

namespace {

using T = ZRDeviceInterface;

ZRDeviceProperty *addRecord(ZRCommonInterface *driver, const char *key, const QVariant &value,
                            int code, int len, T::ZRDeviceCMDType type,
                            const QList<QString> &params = {})
{
    auto *record = new ZRDeviceProperty;
    record->init(value, QString::fromLatin1(key), QString(""), code, code, len, type, params);
    driver->store_record(key, record);
    return record;
}

void attach(ZRDeviceProperty *composite, const char *key, ZRDeviceProperty *child)
{
    composite->setProperty(key, zr::recordVariant(child));
}

// Rows beside the catalogue: every value type under the command kinds that
// decode, parameter echoes, and composites with a missing and a nested child.
void addOddRecords(ZRCommonInterface *driver)
{
    addRecord(driver, "FZ_CCMD_INT_P1", 7, 9001, 1, T::CCMD, {QStringLiteral("1")});
    addRecord(driver, "FZ_CCMD_DBL_P2", 1.5, 9002, 1, T::CCMD, {QStringLiteral("1"), QStringLiteral("x")});
    addRecord(driver, "FZ_CCMD_UINT", 3u, 9003, 1, T::CCMD);
    addRecord(driver, "FZ_CCMD_STR", QStringLiteral("v1"), 9004, 1, T::CCMD);
    addRecord(driver, "FZ_CMD3_DBL", -0.25, 9005, 3, T::CMD);
    addRecord(driver, "FZ_CMD1_STR", QStringLiteral("s"), 9006, 1, T::CMD);
    addRecord(driver, "FZ_CMD6_UINT", 70000u, 9007, 6, T::CMD);
    addRecord(driver, "FZ_CMD_LL", qlonglong(-5), 9008, 1, T::CMD);
    addRecord(driver, "FZ_JSON", QJsonObject{{QStringLiteral("a"), 1}}, 9009, 1, T::CCMD);
    addRecord(driver, "FZ_TIME", QDateTime::fromSecsSinceEpoch(0, Qt::UTC), 9010, 1, T::CCMD);
    addRecord(driver, "FZ_BYTES", QByteArray("b"), 9011, 1, T::CMD);
    addRecord(driver, "FZ_NONE", QVariant(), 9012, 1, T::CCMD);
    addRecord(driver, "FZ_BOOL", true, 9013, 1, T::NUM);
    addRecord(driver, "FZ_PLT", QStringLiteral("IN;"), 1, 0, T::PLT);

    ZRDeviceProperty *x = addRecord(driver, "FZ_PAIR_X", 1.5, 0, 0, T::UnCMD);
    ZRDeviceProperty *y = addRecord(driver, "FZ_PAIR_Y", -2, 0, 0, T::UnCMD);
    ZRDeviceProperty *inner = addRecord(driver, "FZ_INNER",
                                        QStringList{QStringLiteral("FZ_PAIR_X"), QStringLiteral("FZ_PAIR_Y")},
                                        9014, 1, T::CCMD);
    attach(inner, "FZ_PAIR_X", x);
    attach(inner, "FZ_PAIR_Y", y);
    ZRDeviceProperty *outer = addRecord(
        driver, "FZ_OUTER",
        QStringList{QStringLiteral("FZ_PAIR_X"), QStringLiteral("FZ_GONE"), QStringLiteral("FZ_INNER"),
                    QStringLiteral("FZ_OUTER")},
        9015, 1, T::CCMD);
    attach(outer, "FZ_PAIR_X", x);
    attach(outer, "FZ_INNER", inner);
    attach(outer, "FZ_OUTER", outer);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zrfuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf(QLatin1Char('\n'));
    QString selector = newline < 0 ? input : input.left(newline);
    const QString rest = newline < 0 ? QString() : input.mid(newline + 1);
    const bool single = selector.startsWith(QLatin1Char('='));
    if (single)
        selector.remove(0, 1);

    ZRCommonInterface *driver = zrfuzz::newDriver();
    addOddRecords(driver);

    const QList<QByteArray> keys = driver->dynamicPropertyNames();
    QList<ZRDeviceProperty *> records;
    for (const QByteArray &key : keys) {
        if (ZRDeviceProperty *record = driver->property_ptr(key.constData()))
            records.append(record);
    }
    ZRDeviceProperty *target = driver->property_ptr(selector.toLatin1().constData());
    if (!target) {
        quint32 h = 2166136261u;
        for (const QChar c : selector)
            h = (h ^ c.unicode()) * 16777619u;
        target = records.at(qsizetype(h % quint32(records.size())));
    }

    // Decoding assigns the value directly and never notifies.
    int notified = 0;
    QList<QMetaType> typesBefore;
    for (ZRDeviceProperty *record : records) {
        QObject::connect(record, &ZRDeviceProperty::valueChanged, driver, [&notified] { ++notified; });
        typesBefore.append(record->value().metaType());
    }

    QList<QString> fields;
    if (single) {
        target->set_decode(rest);
    } else {
        if (!rest.isEmpty())
            fields = rest.split(QLatin1Char('\n'));
        target->set_decode(fields);
    }

    if (notified != 0)
        zrfuzz::fail("set_decode emitted valueChanged");
    for (qsizetype i = 0; i < records.size(); ++i) {
        ZRDeviceProperty *record = records.at(i);
        const QMetaType after = record->value().metaType();
        // A value keeps its type, except that a value spread over 16-bit
        // words comes back as a signed int.
        const bool halves = record == target && !single && fields.size() >= 2
                            && record->cmd_type() == T::CMD;
        if (halves ? after != QMetaType::fromType<int>() : after != typesBefore.at(i))
            zrfuzz::fail("set_decode changed the value type of", record->label());
        zrfuzz::checkFrame(record->get_cmd_bytes(), "get_cmd_bytes");
        zrfuzz::checkFrame(record->set_cmd_bytes(), "set_cmd_bytes");
    }

    delete driver;
    return 0;
}
