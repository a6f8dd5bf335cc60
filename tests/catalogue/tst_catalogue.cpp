// The catalogues: key order, every record's value, texts, codes, frames and
// editor descriptor, the composite records, and the property lists. Run
// under zh_CN, so that labels and units read as their source texts.
#include <QtTest>

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <memory>

#include "RecordPointer.h"
#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRVLT6150MAXCam.h"

using T = ZRDeviceInterface;
using Builder = void (ZRCommonInterface::*)(ZRDeviceInterface *);
using Keys = QList<QByteArray>;

// Compares the records that the builders attach to a driver with hand-written tables. initTestCase
// fills one driver per builder and keeps it in a map under a source name; the data functions pass
// that name along with the expected values, and the test functions look the driver up and compare.
// Those shared drivers keep their initial values, so the test that sets values builds a driver of
// its own. Expected frames come from framed(), which finds the length field in a different way
// from pack(). The metatype declaration serves the command type column of the records table.
Q_DECLARE_METATYPE(T::ZRDeviceCMDType)

namespace {

// A frame around a body, its length found by search rather than by the
// record's own arithmetic.
QByteArray framed(const QByteArray &body)
{
    // An empty body in a table row stands for no frame, which is what get_cmd_bytes() and
    // set_cmd_bytes() return when a record has no code for that direction.
    if (body.isEmpty())
        return {};
    // The shortest candidate is the body plus STX, one digit, ";" and ETX, hence the start at size
    // + 4.
    for (qsizetype n = body.size() + 4;; ++n) {
        const QByteArray digits = QByteArray::number(n);
        // A length fits when it equals the body, the three fixed bytes and its own digits. For the
        // 7-byte "CCMD;2;", 11 fails because 7 + 3 + 2 is 12, and then 12 fits. A 95-byte body
        // passes over 99 and 100 and stops at 101.
        if (n == body.size() + 3 + digits.size())
            return '\x02' + digits + ';' + body + '\x03';
    }
}

// With the factor 0.005 a displayed 1000 stands for 200000 device units, more than one 16-bit code
// can carry. The records that use this descriptor therefore spread their value over several codes.
const QJsonObject offset157{{"widget", "QDoubleSpinBox"}, {"factor", 0.005}, {"max", 1000.0}, {"min", -1000.0}};
// Descriptors are compared as whole objects, so an additional or absent key fails the row just as
// a wrong value does.
const QJsonObject groupBox{{"widget", "QGroupBox"}};
const QJsonObject tabPage{{"widget", "QTabWidget"}};
const QJsonObject lineEdit{{"widget", "QLineEdit"}};
const QJsonObject label{{"widget", "QLabel"}};
// Without "min" and "max" the editor falls back to the range 0 to 1000 in create_ui_ctrl().
const QJsonObject spin{{"widget", "QSpinBox"}};

// The items travel as one string that create_ui_ctrl() splits at ";". Spaces are kept by the
// split, so they count in the comparison too.
QJsonObject combo(const QString &option)
{
    return {{"widget", "QComboBox"}, {"option", option}};
}

// The maximum comes first in the argument list; swapping the two would still compile.
QJsonObject spinRange(int max, int min)
{
    return {{"widget", "QSpinBox"}, {"max", max}, {"min", min}};
}

// The item's position in this list is what the combo box stores: with no factor, the second item
// is written as 1.
const QString workModes = QStringLiteral("   速度优先;   平衡;   精度优先");

} // namespace

// Holds the drivers that the tests share. Qt Test runs initTestCase before the other slots and
// cleanupTestCase after them, and calls a slot ending in _data to fill the table for the test of
// the same name. The tests rely on the drivers as the builders left them, so a test that changes a
// record must not take it from the map.
class tst_Catalogue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void keyOrder_data();
    void keyOrder();
    void buildersFillOnlyTheirArgument();
    void records_data();
    void records();
    void composites_data();
    void composites();
    void compositeWriteCarriesChildrenInListOrder();
    void propertyLists();

private:
    // Looks a driver up by the source name used in the tables. An unknown name gives a null
    // pointer and adds nothing to the map.
    ZRDeviceInterface *driver(const QString &source) const { return m_drivers.value(source); }

    // The object that initInstance() is called on. It must stay without records of its own, and
    // propertyLists() also queries it as a bare object.
    std::unique_ptr<ZRVLT6150MAXCam> m_root;
    std::unique_ptr<ZRCommonInterface> m_caller;
    // Owns the drivers through raw pointers, released in cleanupTestCase().
    QMap<QString, ZRDeviceInterface *> m_drivers;
};

void tst_Catalogue::initTestCase()
{
    // Run on a Chinese system (ctest sets the environment): the source texts show.
    QCOMPARE(QLocale::system().name(), QStringLiteral("zh_CN"));
    m_root = std::make_unique<ZRVLT6150MAXCam>();
    // The driver returned by initInstance() is a separate object from m_root, and the test deletes
    // it together with the others.
    m_drivers.insert("model", m_root->initInstance());

    // Every other builder fills a fresh driver of its own, called on an
    // unrelated object.
    m_caller = std::make_unique<ZRCommonInterface>();
    // Each name here is also the source name in the data tables, so renaming one means changing
    // its rows as well.
    const QList<QPair<QString, Builder>> builders{
        {"init437", &ZRCommonInterface::init437},
        {"camera_offset_437", &ZRCommonInterface::camera_offset_437},
        {"info_437", &ZRCommonInterface::info_437},
        {"scale_437", &ZRCommonInterface::scale_437},
        {"work_area_437", &ZRCommonInterface::work_area_437},
        {"feed_157", &ZRCommonInterface::feed_157},
        {"sp1_157", &ZRCommonInterface::sp1_157},
        {"sp2_157", &ZRCommonInterface::sp2_157},
    };
    for (const auto &[name, builder] : builders) {
        // A driver per builder keeps equal keys apart: SP1_SPEED, for example, exists both in the
        // model and in sp1_157, with different labels and editors. It also lets keyOrder() see the
        // order produced by one builder alone.
        auto *fresh = new ZRCommonInterface;
        (m_caller.get()->*builder)(fresh);
        m_drivers.insert(name, fresh);
    }
}

void tst_Catalogue::cleanupTestCase()
{
    // qDeleteAll() frees the objects but leaves the pointers in the map, so the map is cleared
    // right after.
    qDeleteAll(m_drivers);
    m_drivers.clear();
    m_root.reset();
    m_caller.reset();
}

// Lists the keys in the order in which they were first set on the driver, which is the order
// dynamicPropertyNames() reports. Adding, dropping or moving a record in a builder needs the same
// change here.
void tst_Catalogue::keyOrder_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<Keys>("keys");

    // The children stand before their composite, as in CAMERA_OFFSET_X, CAMERA_OFFSET_Y,
    // CAMERA_OFFSET. composites() checks that rule separately.
    QTest::newRow("model") << "model" << Keys{
        // init157
        "STATUS", "TCP_PORT", "CONNECT_MODE", "QRCODE_COPIES", "QRCODE_FILE", "TASK_COPIES",
        "TASK_PLT", "TASK_STOP", "TASK_PAUSE", "TASK_RESUME", "QR_PLT", "FLAG_POINT",
        "BACK_FLAG_POINT", "TASK_MODE", "LAST_TIME", "HEARTBEAT", "FILE_PREVIEW",
        "TASK_FILE_INFO", "WORK_MODE", "PU_SPEED", "DEVICE_CLOUD",
        // the model's own rows
        "SP1_SPEED", "SP1_PRESSURE", "SP2_SPEED", "SP2_PRESSURE", "PLATFORM_OFFSET", "FEED_SPEED",
        // camera_offset_157, tool_space_157
        "CAMERA_OFFSET_X", "CAMERA_OFFSET_Y", "CAMERA_OFFSET", "FACTORY_SET",
        "TOOL_SPACE_X", "TOOL_SPACE_Y", "TOOL_SPACE",
        // info_157
        "FIRMWARE", "DEVICE_ID", "PCB_ID", "PCB_VERSION", "DEVICE_CONFIG_NO", "DEVICE_UNIQUE_ID",
        "DEVICE_MODEL", "DEVICE_INFO",
        // move_157, scale_157, work_area_157
        "MOVE_X", "MOVE_Y", "SCALE_X", "SCALE_Y", "SCALE", "WORKAREA_X", "WORKAREA_Y", "WORKAREA"};
    QTest::newRow("init437") << "init437" << Keys{
        "STATUS", "DEVICE_STATUS", "TCP_PORT", "FILE_PREVIEW", "TASK_FILE_INFO", "GET_QRCODE",
        "QRCODE_FILE", "TASK_COPIES", "TASK_PPLT", "TASK_STOP", "TASK_PAUSE", "TASK_RESUME",
        "TASK_MODE", "LAST_TIME", "CONNECT_MODE", "DEVICE_CLOUD", "WORK_MODE"};
    QTest::newRow("camera_offset_437") << "camera_offset_437"
                                       << Keys{"CAMERA_OFFSET_X", "CAMERA_OFFSET_Y", "CAMERA_OFFSET"};
    QTest::newRow("info_437") << "info_437" << Keys{"FIRMWARE", "DEVICE_ID", "PCB_ID", "PCB_VERSION"};
    QTest::newRow("scale_437") << "scale_437" << Keys{"SCALE_X", "SCALE_Y", "SCALE"};
    QTest::newRow("work_area_437") << "work_area_437" << Keys{"WORKAREA_X", "WORKAREA_Y", "WORKAREA"};
    // This is the driver's order, which may differ from the order inside the composite: here
    // FAN_DELAY precedes FEED_SPEED, while the FEED record holds them the other way round.
    QTest::newRow("feed_157") << "feed_157" << Keys{
        "AUTO_FEED", "FEED_MODEL", "FEED_LENGTH", "FEED_CENTER", "FAN_DELAY", "FEED_SPEED", "FEED"};
    QTest::newRow("sp1_157") << "sp1_157"
                             << Keys{"SP1_TOOL", "SP1_SPEED", "SP1_PRESSURE", "SP1_ANGLE", "SP1"};
    QTest::newRow("sp2_157") << "sp2_157"
                             << Keys{"SP2_SPEED", "SP2_PRESSURE", "SP2_TOOL", "SP2_ANGLE", "SP2"};
}

void tst_Catalogue::keyOrder()
{
    QFETCH(QString, source);
    QFETCH(Keys, keys);
    ZRDeviceInterface *d = driver(source);
    // The comparison covers length, order and names, so an unexpected additional key fails as
    // well.
    QCOMPARE(d->dynamicPropertyNames(), keys);
    for (const QByteArray &key : keys)
        QVERIFY2(d->property_ptr(key.constData()), key.constData());
}

// The builders are member functions but must write to the driver passed in and not to the object
// they are called on. The calls were made in initTestCase(), so a record that landed on the wrong
// object shows up here as a dynamic property.
void tst_Catalogue::buildersFillOnlyTheirArgument()
{
    QVERIFY(m_caller->dynamicPropertyNames().isEmpty());
    QVERIFY(m_root->dynamicPropertyNames().isEmpty());
}

// Builds one row per record with the value it has straight after its builder ran. The add helper
// streams its fields in the order in which the columns are declared; a new column needs its place
// in both.
void tst_Catalogue::records_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<T::ZRDeviceCMDType>("type");
    QTest::addColumn<int>("get");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("len");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<QJsonObject>("widget");

    // read and write are frame bodies (empty: no frame); write is that of the
    // initial value; an empty widget means no "WIDGET" property.
    auto add = [](const char *source, const char *key, const QVariant &value, const QString &label,
                  const QString &unit, T::ZRDeviceCMDType type, int get, int set, int len,
                  const QByteArray &read, const QByteArray &write, const QJsonObject &widget = {}) {
        // Several builders use the same keys, so rows outside the model carry the source in front,
        // as in "scale_437 SCALE_X". Model rows keep the bare key.
        const QString name = qstrcmp(source, "model") == 0
                                 ? QString::fromLatin1(key)
                                 : QStringLiteral("%1 %2").arg(QLatin1String(source), QLatin1String(key));
        QTest::newRow(qPrintable(name)) << QString::fromLatin1(source) << QByteArray(key) << value
                                        << label << unit << type << get << set << len << read
                                        << write << widget;
    };
    const QString e = QStringLiteral("");
    // Expected value for LAST_TIME. It is taken when the table is built, later than the record's
    // own time, so records() allows a difference.
    const QVariant now = QDateTime::currentDateTime();
    // An invalid variant, for records that start without a value and so have no type for
    // set_decode() to convert to.
    const QVariant null;

    // The model: init157.
    add("model", "STATUS", 0, "状态", e, T::UnCMD, 0, 0, 0, "", "");
    // A plain 0 or 9100 is an int and 0u an unsigned int. The suffix matters in these rows,
    // because records() compares the type name as well as the value.
    add("model", "TCP_PORT", 9100, "端口", e, T::UnCMD, 0, 0, 0, "", "");
    add("model", "CONNECT_MODE", e, "连接方式", e, T::UnCMD, 0, 0, 0, "", "");
    // With no parameters the write body is the set code, a comma, the value and ";", so code 54
    // with the value 1 gives "CCMD;54,1;".
    add("model", "QRCODE_COPIES", 1, "份数", "份", T::CCMD, 54, 54, 1, "CCMD;54;", "CCMD;54,1;");
    // An empty value still leaves its comma in the body.
    add("model", "QRCODE_FILE", e, "二维码文件", e, T::CCMD, 55, 55, 1, "CCMD;55;", "CCMD;55,;");
    // The NUM type has a write frame but no read frame: get_cmd_bytes() builds one for CMD and
    // CCMD alone, even when the get code is not 0. The write goes out under the word CMD.
    add("model", "TASK_COPIES", 1, "份数", "份", T::NUM, 1, 1, 1, "", "CMD;NUM:1;");
    // The plot types send the value itself after the word, without code or closing ";". An empty
    // job therefore leaves just "PLT;".
    add("model", "TASK_PLT", e, "plt", e, T::PLT, 1, 1, 1, "", "PLT;");
    // Stop, pause and resume share code 125 and differ in their initial value alone: 2, 0 and 1. A
    // changed default would turn one command into another.
    add("model", "TASK_STOP", 2, "停止", e, T::CMD, 125, 125, 1, "CMD;GET125;", "CMD;SET125:2;");
    add("model", "TASK_PAUSE", 0, "暂停", e, T::CMD, 125, 125, 1, "CMD;GET125;", "CMD;SET125:0;");
    add("model", "TASK_RESUME", 1, "继续", e, T::CMD, 125, 125, 1, "CMD;GET125;", "CMD;SET125:1;");
    add("model", "QR_PLT", e, "QR PLT", e, T::QRPLT, 1, 1, 1, "", "QR_PLT;");
    add("model", "FLAG_POINT", 1, "设原点", e, T::CMD, 87, 87, 1, "CMD;GET87;", "CMD;SET87:1;");
    add("model", "BACK_FLAG_POINT", 1, "回原点", e, T::CMD, 93, 93, 1, "CMD;GET93;", "CMD;SET93:1;");
    add("model", "TASK_MODE", 0, "任务模式", e, T::UnCMD, 0, 0, 0, "", "");
    add("model", "LAST_TIME", now, e, e, T::UnCMD, 0, 0, 0, "", "");
    add("model", "HEARTBEAT", 2, "心跳", "秒", T::CCMD, 1010, 1010, 1, "CCMD;1010;", "CCMD;1010,2;");
    // A byte array, like the JSON object in the next row, is a type that set_decode() does not
    // convert, so reply text leaves it unchanged.
    add("model", "FILE_PREVIEW", QByteArray(), "预览", e, T::UnCMD, 0, 0, 0, "", "");
    add("model", "TASK_FILE_INFO", QJsonObject(), "工作文件", e, T::UnCMD, 0, 0, 0, "", "");
    add("model", "WORK_MODE", 0u, "切割质量", e, T::CMD, 27, 27, 1, "CMD;GET27;", "CMD;SET27:0;", combo(workModes));
    add("model", "PU_SPEED", 0u, "PU 速度", e, T::CMD, 26, 26, 1, "CMD;GET26;", "CMD;SET26:0;", spinRange(700, 10));
    add("model", "DEVICE_CLOUD", QJsonObject(), "数据上传", e, T::UnCMD, 0, 0, 0, "", "");
    // The model's own rows.
    const QJsonObject speed{{"widget", "QSpinBox"}, {"max", 1050}, {"min", 10}, {"factor", 1.5}};
    // The range is in displayed units. With the factor 1.5 the upper limit of 1050 is stored as
    // 1050 / 1.5 = 700, and the lower limit of 10 as 6 after truncation.
    add("model", "SP1_SPEED", 0u, "压痕速度", "(mm/s)", T::CMD, 1, 1, 1, "CMD;GET1;", "CMD;SET1:0;", speed);
    add("model", "SP1_PRESSURE", 0u, "压痕压力", "(gf)", T::CMD, 2, 2, 1, "CMD;GET2;", "CMD;SET2:0;", spinRange(750, 0));
    add("model", "SP2_SPEED", 0u, "切割速度", "(mm/s)", T::CMD, 3, 3, 1, "CMD;GET3;", "CMD;SET3:0;", speed);
    add("model", "SP2_PRESSURE", 0u, "切割压力", "(gf)", T::CMD, 4, 4, 1, "CMD;GET4;", "CMD;SET4:0;", spinRange(750, 0));
    // Reading and writing use different codes here, 69 and 68, so the two columns must not be
    // swapped.
    add("model", "PLATFORM_OFFSET", 0u, "平台偏移", "(mm)", T::CCMD, 69, 68, 1, "CCMD;69;", "CCMD;68,0;", spinRange(1900, 0));
    add("model", "FEED_SPEED", 0u, "送纸速度", "(mm)", T::CCMD, 71, 70, 1, "CCMD;71;", "CCMD;70,0;", spinRange(1900, 0));
    // camera_offset_157, tool_space_157.
    add("model", "CAMERA_OFFSET_X", 0u, "x", e, T::CMD, 11, 11, 3, "CMD;GET11;12;13;", "CMD;SET11:0;12:0;13:0;", offset157);
    // A length of 3 reads three consecutive codes from 14 on. A write puts the low 16 bits in the
    // first, the high 16 bits in the second and 0 in the third: 70000 would become 14:4464, 15:1
    // and 16:0.
    add("model", "CAMERA_OFFSET_Y", 0u, "y", e, T::CMD, 14, 14, 3, "CMD;GET14;15;16;", "CMD;SET14:0;15:0;16:0;", offset157);
    // This composite has no command and no value of its own. Its children carry the codes, and the
    // record serves to group their editors.
    add("model", "CAMERA_OFFSET", null, "摄像头偏移", "(mm x mm)", T::UnCMD, 0, 0, 0, "", "", groupBox);
    // A get code of 0 suppresses the read frame, so this record can be written but not queried.
    add("model", "FACTORY_SET", 0, "出厂设置", e, T::CCMD, 0, 67, 1, "", "CCMD;67,0;");
    add("model", "TOOL_SPACE_X", 0u, "x", e, T::CMD, 5, 5, 3, "CMD;GET5;6;7;", "CMD;SET5:0;6:0;7:0;", offset157);
    add("model", "TOOL_SPACE_Y", 0u, "y", e, T::CMD, 8, 8, 3, "CMD;GET8;9;10;", "CMD;SET8:0;9:0;10:0;", offset157);
    add("model", "TOOL_SPACE", null, "工具偏移", "(mm x mm)", T::UnCMD, 0, 0, 0, "", "", groupBox);
    // info_157: the fields are filled by one read of DEVICE_INFO.
    add("model", "FIRMWARE", e, "固件版本", e, T::CCMD, 0, 0, 1, "", "", lineEdit);
    // There is a set code but no get code: the value arrives through DEVICE_INFO, while a change
    // is written by this record itself.
    add("model", "DEVICE_ID", e, "机器编号", e, T::CCMD, 0, 44, 1, "", "CCMD;44,;", lineEdit);
    add("model", "PCB_ID", e, "PCB编号", e, T::CCMD, 0, 46, 1, "", "CCMD;46,;", lineEdit);
    add("model", "PCB_VERSION", e, "PCB版本", e, T::CCMD, 0, 48, 1, "", "CCMD;48,;", lineEdit);
    add("model", "DEVICE_CONFIG_NO", e, "配置号", e, T::UnCMD, 0, 0, 0, "", "", label);
    // The reverse case: a set code of 0 leaves the write body empty.
    add("model", "DEVICE_UNIQUE_ID", e, "Unique ID", e, T::CCMD, 57, 0, 1, "CCMD;57;", "", label);
    add("model", "DEVICE_MODEL", QString("ZR-VLT6150MAXCam"), "型号", e, T::UnCMD, 0, 0, 0, "", "", label);
    // The value is a list of child keys, and set_decode() hands the reply's fields to them by
    // position. The first field goes to DEVICE_MODEL and the fifth to FIRMWARE, so reordering the
    // list would put values in the wrong records.
    add("model", "DEVICE_INFO",
        QStringList{"DEVICE_MODEL", "DEVICE_ID", "PCB_ID", "PCB_VERSION", "FIRMWARE", "DEVICE_CONFIG_NO"},
        "机器信息", e, T::CCMD, 2, 0, 1, "CCMD;2;", "");
    // move_157, scale_157, work_area_157.
    add("model", "MOVE_X", 0, "X 移动", e, T::CMD, 82, 82, 1, "CMD;GET82;", "CMD;SET82:0;");
    add("model", "MOVE_Y", 0, "Y 移动", e, T::CMD, 83, 83, 1, "CMD;GET83;", "CMD;SET83:0;");
    // One displayed unit is 10000 stored units, so a stored 10000 shows as 1.
    const QJsonObject scale{{"widget", "QLineEdit"}, {"factor", 0.0001}};
    add("model", "SCALE_X", 0u, "x", e, T::CMD, 24, 24, 1, "CMD;GET24;", "CMD;SET24:0;", scale);
    add("model", "SCALE_Y", 0u, "y", e, T::CMD, 25, 25, 1, "CMD;GET25;", "CMD;SET25:0;", scale);
    add("model", "SCALE", null, "缩放", e, T::UnCMD, 0, 0, 0, "", "", groupBox);
    // The factor 0.5 makes a stored 2600 show as 1300.
    const QJsonObject width{{"widget", "QLineEdit"}, {"factor", 0.5}};
    add("model", "WORKAREA_X", 0u, "x", e, T::CMD, 28, 28, 1, "CMD;GET28;", "CMD;SET28:0;", width);
    add("model", "WORKAREA_Y", 0u, "y", e, T::CMD, 29, 29, 1, "CMD;GET29;", "CMD;SET29:0;", width);
    add("model", "WORKAREA", null, "幅宽", "(mm x mm)", T::UnCMD, 0, 0, 0, "", "", groupBox);

    // The 437 set: where it differs from the 157 set.
    add("init437", "DEVICE_STATUS", e, "电机状态", e, T::CCMD, 4, 0, 1, "CCMD;4;", "");
    add("init437", "GET_QRCODE", null, "获取二维码", e, T::CCMD, 11, 0, 1, "CCMD;11;", "");
    // The same key as in the model, but sent as a CCMD with code 30 instead of a NUM, which also
    // gives it a read frame.
    add("init437", "TASK_COPIES", 1, "份数", "份", T::CCMD, 30, 30, 1, "CCMD;30;", "CCMD;30,1;");
    add("init437", "TASK_PPLT", e, "pplt", e, T::PPLT, 0, 1, 1, "", "PPLT;");
    // Here too the three task commands share one code, 27, and are told apart by the values 2, 0
    // and 1.
    add("init437", "TASK_STOP", 2, "停止", e, T::CCMD, 27, 27, 1, "CCMD;27;", "CCMD;27,2;");
    add("init437", "TASK_PAUSE", 0, "暂停", e, T::CCMD, 27, 27, 1, "CCMD;27;", "CCMD;27,0;");
    add("init437", "TASK_RESUME", 1, "继续", e, T::CCMD, 27, 27, 1, "CCMD;27;", "CCMD;27,1;");
    add("init437", "TASK_MODE", 0, "任务模式", e, T::CCMD, 32, 32, 1, "CCMD;32;", "CCMD;32,0;");
    add("init437", "LAST_TIME", now, e, e, T::UnCMD, 0, 0, 0, "", "");
    // Read through code 64 and written through code 23.
    add("init437", "WORK_MODE", 0u, "切割质量", e, T::CCMD, 64, 23, 1, "CCMD;64;", "CCMD;23,0;", combo(workModes));
    const QJsonObject offset437{{"widget", "QDoubleSpinBox"}, {"max", 1000.0}, {"min", -1000.0}};
    // In this set the children have no command of their own, and no factor either: the displayed
    // number is the one sent, through the composite.
    add("camera_offset_437", "CAMERA_OFFSET_X", 0.0, "x", e, T::UnCMD, 0, 0, 0, "", "", offset437);
    add("camera_offset_437", "CAMERA_OFFSET_Y", 0.0, "y", e, T::UnCMD, 0, 0, 0, "", "", offset437);
    // Having two keys in its value makes set_cmd_bytes() write the children's values instead of
    // its own. Both start at 0.0, which prints as "0", hence "CCMD;15,0,0;".
    add("camera_offset_437", "CAMERA_OFFSET", QStringList{"CAMERA_OFFSET_X", "CAMERA_OFFSET_Y"},
        "摄像头偏移", "(mm x mm)", T::CCMD, 16, 15, 1, "CCMD;16;", "CCMD;15,0,0;", groupBox);
    add("info_437", "FIRMWARE", e, "固件版本", e, T::CCMD, 51, 0, 1, "CCMD;51;", "", lineEdit);
    add("info_437", "DEVICE_ID", e, "机器编号", e, T::CCMD, 45, 44, 1, "CCMD;45;", "CCMD;44,;", lineEdit);
    add("info_437", "PCB_ID", e, "PCB编号", e, T::CCMD, 47, 46, 1, "CCMD;47;", "CCMD;46,;", lineEdit);
    add("info_437", "PCB_VERSION", e, "PCB版本", e, T::CCMD, 49, 48, 1, "CCMD;49;", "CCMD;48,;", lineEdit);
    const QJsonObject scale437{{"widget", "QDoubleSpinBox"}, {"max", 200}, {"min", 0}};
    // The double 1.0 is sent as "1", without a decimal point.
    add("scale_437", "SCALE_X", 1.0, "x", e, T::CCMD, 61, 20, 1, "CCMD;61;", "CCMD;20,1;", scale437);
    add("scale_437", "SCALE_Y", 1.0, "y", e, T::CCMD, 62, 21, 1, "CCMD;62;", "CCMD;21,1;", scale437);
    add("scale_437", "SCALE", null, "缩放", e, T::UnCMD, 0, 0, 0, "", "", groupBox);
    const QJsonObject width437{{"widget", "QDoubleSpinBox"}, {"max", 10000}, {"min", 10}};
    add("work_area_437", "WORKAREA_X", 0.0, "x", e, T::UnCMD, 0, 0, 0, "", "", width437);
    add("work_area_437", "WORKAREA", QStringList{"WORKAREA_X", "WORKAREA_Y"}, "幅宽", "(mm x mm)",
        T::CCMD, 63, 22, 1, "CCMD;63;", "CCMD;22,0,0;", groupBox);

    // Feed and tool holders.
    add("feed_157", "AUTO_FEED", 0u, "自动送料", e, T::CMD, 134, 134, 1, "CMD;GET134;", "CMD;SET134:0;", combo("   关;   开"));
    add("feed_157", "FEED_MODEL", 0u, "送料模式", e, T::CMD, 133, 133, 1, "CMD;GET133;", "CMD;SET133:0;", combo("   同步送料;   异步送料"));
    add("feed_157", "FEED_LENGTH", 0u, "送料距离", "mm", T::CMD, 135, 135, 1, "CMD;GET135;", "CMD;SET135:0;", spin);
    add("feed_157", "FEED_CENTER", 0u, "横梁中心距离", "mm", T::CMD, 136, 136, 1, "CMD;GET136;", "CMD;SET136:0;", spin);
    add("feed_157", "FAN_DELAY", 0u, "气泵延时", "ms", T::CMD, 137, 137, 1, "CMD;GET137;", "CMD;SET137:0;",
        {{"widget", "QSpinBox"}, {"max", 10000.0}, {"min", 0}});
    add("feed_157", "FEED_SPEED", 0u, "送料速度", "mm/s", T::CMD, 138, 138, 1, "CMD;GET138;", "CMD;SET138:0;", spin);
    add("feed_157", "FEED", null, "送料", e, T::UnCMD, 0, 0, 0, "", "", tabPage);
    // The factor shows 19 units for every 6 stored. It is written as a quotient because the
    // descriptors are compared by value and a shortened decimal would differ.
    const QJsonObject pressure{{"widget", "QSpinBox"}, {"max", 1900}, {"min", 0}, {"factor", 19.0 / 6.0}};
    add("sp1_157", "SP1_TOOL", 0u, "工具类型", e, T::CMD, 128, 128, 1, "CMD;GET128;", "CMD;SET128:0;", combo("  拖刀;  转刀"));
    // The same code 1 as the model's SP1_SPEED, but without a factor: the range of 10 to 700 is in
    // stored units.
    add("sp1_157", "SP1_SPEED", 0u, "速度", "(mm/s)", T::CMD, 1, 1, 1, "CMD;GET1;", "CMD;SET1:0;", spinRange(700, 10));
    add("sp1_157", "SP1_PRESSURE", 0u, "压力", "(gf)", T::CMD, 2, 2, 1, "CMD;GET2;", "CMD;SET2:0;", pressure);
    add("sp1_157", "SP1_ANGLE", 0u, "转刀校准", "(°)", T::CMD, 131, 131, 1, "CMD;GET131;", "CMD;SET131:0;", spinRange(360, -360));
    add("sp1_157", "SP1", null, "SP1", e, T::UnCMD, 0, 0, 0, "", "", tabPage);
    add("sp2_157", "SP2_SPEED", 0u, "速度", "(mm/s)", T::CMD, 3, 3, 1, "CMD;GET3;", "CMD;SET3:0;", spinRange(700, 10));
    add("sp2_157", "SP2_PRESSURE", 0u, "压力", "(gf)", T::CMD, 4, 4, 1, "CMD;GET4;", "CMD;SET4:0;", pressure);
    // These items have no leading spaces, unlike those of SP1_TOOL, and the comparison tells the
    // two apart.
    add("sp2_157", "SP2_TOOL", 0u, "工具类型", e, T::CMD, 129, 129, 1, "CMD;GET129;", "CMD;SET129:0;", combo("拖刀;转刀"));
    add("sp2_157", "SP2_ANGLE", 0u, "转刀校准", "(°)", T::CMD, 132, 132, 1, "CMD;GET132;", "CMD;SET132:0;", spinRange(360, -360));
    add("sp2_157", "SP2", null, "SP2", e, T::UnCMD, 0, 0, 0, "", "", tabPage);
}

// Checks one record from its storage on the driver to its frames and editor descriptor. The frames
// are built from the value, type and codes, so those are compared first, which makes a wrong field
// fail under its own name.
void tst_Catalogue::records()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, key);
    QFETCH(QVariant, value);
    QFETCH(QString, label);
    QFETCH(QString, unit);
    QFETCH(T::ZRDeviceCMDType, type);
    QFETCH(int, get);
    QFETCH(int, set);
    QFETCH(int, len);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, write);
    QFETCH(QJsonObject, widget);

    ZRDeviceInterface *d = driver(source);
    QVERIFY(d);
    const QVariant stored = d->property(key.constData());
    // Records are stored on the driver as untyped pointers, and this fixes that form. A pointer
    // stored under another type fails here before property_ptr() is tried.
    QCOMPARE(stored.metaType().id(), int(QMetaType::VoidStar));
    ZRDeviceProperty *record = d->property_ptr(key.constData());
    QVERIFY(record);

    // The variant type decides how replies are decoded.
    QCOMPARE(QByteArray(record->value().typeName()), QByteArray(value.typeName()));
    // The record took its time when the driver was built and the expected one was taken later, so
    // they may differ by less than a minute. Other values must match exactly.
    if (value.metaType().id() == QMetaType::QDateTime)
        QVERIFY(qAbs(record->value().toDateTime().secsTo(value.toDateTime())) < 60);
    else
        QCOMPARE(record->value(), value);

    QCOMPARE(record->label(), label);
    QCOMPARE(record->uint(), unit);
    // A null string equals an empty one in the comparisons above, so being non-null needs a check
    // of its own.
    QVERIFY(!record->label().isNull());
    QVERIFY(!record->uint().isNull());
    QCOMPARE(record->cmd_type(), type);
    QCOMPARE(record->get_cmd_int(), get);
    QCOMPARE(record->set_cmd_int(), set);
    QCOMPARE(record->cmd_len(), len);
    // Parameters would appear in CCMD frames between the code and the value, and in replies as an
    // echo. The expected bodies in the table assume there are none.
    QVERIFY(record->param().isEmpty());
    QCOMPARE(record->get_cmd_bytes(), framed(read));
    QCOMPARE(record->set_cmd_bytes(), framed(write));

    const QVariant descriptor = record->property("WIDGET");
    // A record without an editor must lack the property altogether. An empty object would still be
    // a valid variant, and create_ui_ctrl() would go on to build a row with a caption.
    if (widget.isEmpty()) {
        QVERIFY(!descriptor.isValid());
    } else {
        // The type is checked before the conversion, because toJsonObject() returns an empty
        // object for a variant it cannot convert.
        QCOMPARE(descriptor.metaType().id(), int(QMetaType::QJsonObject));
        QCOMPARE(descriptor.toJsonObject(), widget);
    }
}

// Lists what is attached to each composite, in order of attachment. "WIDGET" has its place in the
// list too; the editor code skips it by name, so what shows on screen is the relative order of the
// children.
void tst_Catalogue::composites_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<Keys>("properties");

    QTest::newRow("CAMERA_OFFSET") << "model" << QByteArray("CAMERA_OFFSET")
                                   << Keys{"CAMERA_OFFSET_X", "CAMERA_OFFSET_Y", "WIDGET"};
    QTest::newRow("TOOL_SPACE") << "model" << QByteArray("TOOL_SPACE")
                                << Keys{"WIDGET", "TOOL_SPACE_X", "TOOL_SPACE_Y"};
    // There is no "WIDGET" here, so create_ui_ctrl() builds nothing for this record. It exists to
    // distribute the fields of one reply.
    QTest::newRow("DEVICE_INFO") << "model" << QByteArray("DEVICE_INFO")
                                 << Keys{"DEVICE_MODEL", "DEVICE_ID", "PCB_ID", "PCB_VERSION",
                                         "FIRMWARE", "DEVICE_CONFIG_NO"};
    QTest::newRow("SCALE") << "model" << QByteArray("SCALE") << Keys{"WIDGET", "SCALE_X", "SCALE_Y"};
    QTest::newRow("WORKAREA") << "model" << QByteArray("WORKAREA")
                              << Keys{"WIDGET", "WORKAREA_X", "WORKAREA_Y"};
    // This order decides the order of the rows on the tab page.
    QTest::newRow("feed_157 FEED") << "feed_157" << QByteArray("FEED")
                                   << Keys{"WIDGET", "AUTO_FEED", "FEED_MODEL", "FEED_LENGTH",
                                           "FEED_CENTER", "FEED_SPEED", "FAN_DELAY"};
    QTest::newRow("sp1_157 SP1") << "sp1_157" << QByteArray("SP1")
                                 << Keys{"SP1_TOOL", "SP1_SPEED", "SP1_PRESSURE", "SP1_ANGLE", "WIDGET"};
    QTest::newRow("sp2_157 SP2") << "sp2_157" << QByteArray("SP2")
                                 << Keys{"WIDGET", "SP2_TOOL", "SP2_SPEED", "SP2_PRESSURE", "SP2_ANGLE"};
    QTest::newRow("camera_offset_437 CAMERA_OFFSET") << "camera_offset_437" << QByteArray("CAMERA_OFFSET")
                                                     << Keys{"CAMERA_OFFSET_X", "CAMERA_OFFSET_Y", "WIDGET"};
    QTest::newRow("scale_437 SCALE") << "scale_437" << QByteArray("SCALE")
                                     << Keys{"WIDGET", "SCALE_X", "SCALE_Y"};
    QTest::newRow("work_area_437 WORKAREA") << "work_area_437" << QByteArray("WORKAREA")
                                            << Keys{"WIDGET", "WORKAREA_X", "WORKAREA_Y"};
}

void tst_Catalogue::composites()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, key);
    QFETCH(Keys, properties);

    ZRDeviceInterface *d = driver(source);
    ZRDeviceProperty *composite = d->property_ptr(key.constData());
    QVERIFY(composite);
    QCOMPARE(composite->dynamicPropertyNames(), properties);
    // The descriptor is a JSON object and not a record pointer, so property_ptr() must give null
    // for it. Code that walks the children depends on telling the two apart.
    QVERIFY(!composite->property_ptr("WIDGET"));

    const QList<QByteArray> driverKeys = d->dynamicPropertyNames();
    for (const QByteArray &name : properties) {
        if (name == "WIDGET")
            continue;
        // The very record the driver holds, registered before its composite.
        QCOMPARE(composite->property(name.constData()).metaType().id(), int(QMetaType::VoidStar));
        ZRDeviceProperty *child = composite->property_ptr(name.constData());
        QVERIFY2(child, name.constData());
        // Both places must hold the same pointer. A field decoded through the composite then shows
        // in the driver's record, and a value set there is what the composite writes.
        QCOMPARE(child, d->property_ptr(name.constData()));
        // The name is known to be on the driver from the comparison above, so indexOf() cannot
        // give -1 for it. A composite absent from the driver would give -1 and fail.
        QVERIFY(driverKeys.indexOf(name) < driverKeys.indexOf(key));
    }
}

// Checks that values set on the children reach the frame of their composite, and in what order.
void tst_Catalogue::compositeWriteCarriesChildrenInListOrder()
{
    // A local driver, because the values are changed here and records() expects the shared drivers
    // to hold their initial ones.
    ZRCommonInterface driver;
    ZRCommonInterface caller;
    caller.camera_offset_437(&driver);
    driver.property_ptr("CAMERA_OFFSET_X")->setValue(1.5);
    driver.property_ptr("CAMERA_OFFSET_Y")->setValue(-2.0);
    // The body "CCMD;15,1.5,-2;" has 15 bytes; with three fixed bytes and two digits the length is
    // 20. The literal is split after \x02 because the digits that follow would otherwise be read
    // as part of the escape.
    QCOMPARE(driver.property_ptr("CAMERA_OFFSET")->set_cmd_bytes(),
             QByteArray("\x02" "20;CCMD;15,1.5,-2;\x03"));

    caller.work_area_437(&driver);
    // Y is set before X on purpose of the check: the frame must still carry X first, since the
    // order comes from the key list and not from the order of the calls.
    driver.property_ptr("WORKAREA_Y")->setValue(610.5);
    driver.property_ptr("WORKAREA_X")->setValue(1300.0);
    // The body has 19 bytes, so the length field reads 19 + 3 + 2 = 24.
    QCOMPARE(driver.property_ptr("WORKAREA")->set_cmd_bytes(),
             QByteArray("\x02" "24;CCMD;22,1300,610.5;\x03"));
}

// Compares the two key lists, including their order, and then checks that the names lead to
// records on the model's driver.
void tst_Catalogue::propertyLists()
{
    ZRDeviceInterface *d = driver("model");
    const QList<QString> user{"WORK_MODE", "SP2_PRESSURE", "SP2_SPEED", "SP1_PRESSURE", "SP1_SPEED",
                              "PLATFORM_OFFSET", "FEED_SPEED", "TOOL_SPACE", "CAMERA_OFFSET"};
    // The first name has no record behind it, which the checks at the end of this test take into
    // account.
    const QList<QString> sys{"DEVICE_MODEL_NAME", "DEVICE_INFO", "FIRMWARE", "DEVICE_ID", "PCB_ID",
                             "PCB_VERSION", "WORKAREA", "SCALE", "DEVICE_CONFIG_NO", "DEVICE_UNIQUE_ID"};
    // The debug line that userProperty() prints. Its text repeats the list, so a change to the
    // user list has to be made here too.
    const char *line = "ZRVLT6150MAXCam::userProperty QList(\"WORK_MODE\", \"SP2_PRESSURE\", "
                       "\"SP2_SPEED\", \"SP1_PRESSURE\", \"SP1_SPEED\", \"PLATFORM_OFFSET\", "
                       "\"FEED_SPEED\", \"TOOL_SPACE\", \"CAMERA_OFFSET\")";

    // The lists are fixed: the same from the bare root object as from a
    // driver, on every call.
    for (ZRDeviceInterface *object : {d, static_cast<ZRDeviceInterface *>(m_root.get())}) {
        for (int call = 0; call < 2; ++call) {
            // The expectation must be set before the call and covers one message, so it is
            // repeated in each pass. Qt Test fails the test if the message does not come.
            QTest::ignoreMessage(QtDebugMsg, line);
            QCOMPARE(object->userProperty(), user);
            QCOMPARE(object->sysProperty(), sys);
        }
    }

    for (const QString &key : user)
        QVERIFY2(d->property_ptr(key.toLatin1().constData()), qPrintable(key));
    // DEVICE_MODEL_NAME is listed but has no record, so code that walks the system list must be
    // ready for a null pointer.
    QVERIFY(!d->property_ptr("DEVICE_MODEL_NAME"));
    // mid(1) leaves out that first name; the others must all resolve.
    for (const QString &key : sys.mid(1))
        QVERIFY2(d->property_ptr(key.toLatin1().constData()), qPrintable(key));
}

// Runs with a core application and no GUI. That is enough because editor descriptors are compared
// as JSON and no widget is created.
QTEST_GUILESS_MAIN(tst_Catalogue)
#include "tst_catalogue.moc"
