// Editor widgets of a record: building from the descriptor, showing values
// through the display factor and taking edits back under the value rule.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

#include "EditorText.h"

#include <memory>

#include "RecordPointer.h"
#include "ZRDeviceProperty.h"
#include "ZRVLT6150MAXCam.h"

using zrtest::shownText;
using zrtest::type;

using T = ZRDeviceInterface;
using Record = std::unique_ptr<ZRDeviceProperty>;

namespace {

// Builds a free-standing record owned by the caller. WIDGET is set only for a non-empty
// descriptor, so passing {} gives a record with no descriptor at all, which is a different case
// from a descriptor naming an unknown widget.
Record makeRecord(const QVariant &value, const QJsonObject &descriptor,
                  const QString &label = QStringLiteral("label"),
                  const QString &unit = QStringLiteral("(mm)"))
{
    Record record(new ZRDeviceProperty);
    record->init(value, label, unit, 0, 0, 0, T::UnCMD, {});
    if (!descriptor.isEmpty())
        record->setProperty("WIDGET", descriptor);
    return record;
}

// The parent gets only a raw pointer; the child stays owned by the test's own unique_ptr. The
// tests therefore declare children before their parent: locals are destroyed in reverse order, so
// the parent goes first and never refers to a freed child.
void attach(ZRDeviceProperty *parent, const char *key, ZRDeviceProperty *child)
{
    parent->setProperty(key, zr::recordVariant(child));
}

// UI_CTRL carries the editor as a void pointer. QWidget has more than one base class, so the cast
// back is right only if the address was stored as that of a QWidget. An unset or cleared property
// yields null, which the tests use as "no editor".
QWidget *editorOf(const ZRDeviceProperty &record)
{
    return static_cast<QWidget *>(record.property("UI_CTRL").value<void *>());
}

// The widgets of one row, in layout order.
QList<QWidget *> rowWidgets(QWidget *row)
{
    QList<QWidget *> widgets;
    // A row without a layout gives an empty list, and layout items that hold no widget, such as
    // spacers, are skipped; indexes into the result therefore count widgets, not layout items.
    for (int i = 0; row->layout() && i < row->layout()->count(); ++i)
        if (QWidget *w = row->layout()->itemAt(i)->widget())
            widgets.append(w);
    return widgets;
}

// Gives -1 when the row has no box layout, and also when the widget is not in it, so neither case
// can pass for a real stretch factor.
int stretchOf(QWidget *row, QWidget *w)
{
    auto *box = qobject_cast<QBoxLayout *>(row->layout());
    return box ? box->stretch(box->indexOf(w)) : -1;
}

// A parent widget with a vertical layout for the rows under test. The member order matters: layout
// is built from the address of parent and is then owned by it, so it must not be deleted
// separately. Destroying a Host destroys every widget placed in it.
struct Host
{
    QWidget parent;
    QVBoxLayout *layout = new QVBoxLayout(&parent);
};

// Items are separated by semicolons and the leading spaces belong to the item texts. The value is
// the item's position, so 2 means "   precision".
const QJsonObject threeModes{{"widget", "QComboBox"}, {"option", "   speed;   balanced;   precision"}};

} // namespace

// Qt Test runs the private slots in declaration order and pairs each slot with the one of the same
// name ending in _data, calling it once per row. A new test has to be declared among these slots
// to run.
class tst_Editor : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void conversion_data();
    void conversion();
    void editorShape_data();
    void editorShape();
    void comboItems_data();
    void comboItems();
    void rowWithAndWithoutUnit();
    void noEditorForMissingOrUnknownKind();
    void groupChildrenSideBySideWithoutUnits();
    void tabRecordsShareOneTabWidget();
    void destroyedEditorIsTreatedAsAbsent();
    void driverDeletedWhileAGroupIsTaken_data();
    void driverDeletedWhileAGroupIsTaken();
    void rebuiltEditorSurvivesOldOneDestroyed();
};

// The descriptors of the catalogue's editors with a factor (speed, offset,
// width, scale) and of a plain text editor, shared by the conversion tables.
struct EditorDescriptors
{
    // The factor multiplies on the way to the editor and divides on the way back: device 100 is
    // shown as 100 * 1.5 = 150, and a shown 150 is stored as 150 / 1.5 = 100.
    const QJsonObject speed{{"widget", "QSpinBox"}, {"min", 10}, {"max", 1050}, {"factor", 1.5}};
    const QJsonObject offset{{"widget", "QDoubleSpinBox"}, {"min", -1000.0}, {"max", 1000.0},
                             {"factor", 0.005}};
    const QJsonObject width{{"widget", "QLineEdit"}, {"factor", 0.5}};
    const QJsonObject scale{{"widget", "QLineEdit"}, {"factor", 0.0001}};
    // Without a factor the text passes through as it stands, with no number parsing, as if the
    // factor were 1.
    const QJsonObject text{{"widget", "QLineEdit"}};
};

// One row per conversion: the device value is shown, then the typed text
// (none: the shown value untouched) is taken back.
void tst_Editor::roundTrip_data()
{
    QTest::addColumn<QJsonObject>("descriptor");
    QTest::addColumn<QVariant>("device");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    // The expected type counts as well as the value: int from spin and combo boxes, double from
    // double spin boxes, string from line edits and labels.
    QTest::addColumn<QVariant>("stored");
    // Whether taking the editor back must emit valueChanged. A change of type alone, such as
    // unsigned 10010 to the string "10010", is not a change.
    QTest::addColumn<bool>("notifies");

    const EditorDescriptors d;
    const QJsonObject &speed = d.speed, &offset = d.offset, &width = d.width, &scale = d.scale,
                      &text = d.text;

    // 151 / 1.5 is 100.67, cut to 100. That equals the device value, so nothing is signalled
    // although the operator typed something new.
    QTest::newRow("SP1_SPEED 100 shown 150, 151 back to 100 silently")
        << speed << QVariant(100u) << "150" << "151" << QVariant(100) << false;
    // 101 * 1.5 = 151.5 is shown as 151, and 151 / 1.5 = 100.67 is stored as 100. Showing and
    // taking an untouched editor can thus change a value that the factor does not map exactly.
    QTest::newRow("SP1_SPEED 101 shown 151 comes back as 100")
        << speed << QVariant(101u) << "151" << "" << QVariant(100) << true;
    // 1000 * 1.5 = 1500 exceeds the maximum, so the widget holds 1050 and gives back 1050 / 1.5 =
    // 700.
    QTest::newRow("SP1_SPEED clamps 1500 to 1050, back as 700")
        << speed << QVariant(1000u) << "1050" << "" << QVariant(700) << true;
    // -151.5 becomes -151 and -100.67 becomes -100; rounding down would give -152 and -101
    // instead. With no max in the descriptor the upper end is 1000.
    QTest::newRow("negative spin truncates toward zero both ways")
        << QJsonObject{{"widget", "QSpinBox"}, {"min", -1000}, {"factor", 1.5}}
        << QVariant(-101) << "-151" << "" << QVariant(-100) << true;
    QTest::newRow("spin without range clamps to 1000")
        << QJsonObject{{"widget", "QSpinBox"}} << QVariant(5000) << "1000" << "" << QVariant(1000) << true;
    // -500 * 0.005 = -2.5 on the way out and 1.25 / 0.005 = 250 on the way back, stored as a
    // double.
    QTest::newRow("CAMERA_OFFSET_X -500 shown -2.5, 1.25 stores 250")
        << offset << QVariant(-500) << "-2.5" << "1.25" << QVariant(250.0) << true;
    // The integer -500 and the double -500.0 compare equal, so the new type raises no signal.
    QTest::newRow("double spin exact both ways stores nothing new")
        << QJsonObject{{"widget", "QDoubleSpinBox"}, {"min", -1000.0}, {"factor", 0.5}}
        << QVariant(-500) << "-250" << "" << QVariant(-500.0) << false;
    // A double spin box without max ends at 0, unlike the integer one with its 1000, so 5.0 is
    // pulled down to 0.
    QTest::newRow("double spin without max clamps to 0")
        << QJsonObject{{"widget", "QDoubleSpinBox"}, {"min", -10.0}} << QVariant(5.0) << "0" << ""
        << QVariant(0.0) << true;
    QTest::newRow("WORKAREA_X 1300 shown 650, 700 stores string 1400")
        << width << QVariant(1300u) << "650" << "700" << QVariant(QString("1400")) << true;
    QTest::newRow("SCALE_X 10000 shown 1, 1.002 stores string 10020")
        << scale << QVariant(10000u) << "1" << "1.002" << QVariant(QString("10020")) << true;
    // Six significant digits both ways: what the operator typed is stored,
    // not the nearest binary double of its quotient.
    QTest::newRow("SCALE_X 1.001 typed stores string 10010")
        << scale << QVariant(10000u) << "1" << "1.001" << QVariant(QString("10010")) << true;
    QTest::newRow("SCALE_X 10010 shown 1.001, taken back unchanged")
        << scale << QVariant(10010u) << "1.001" << "" << QVariant(QString("10010")) << false;
    QTest::newRow("SCALE_X 0.9999 typed stores string 9999")
        << scale << QVariant(10000u) << "1" << "0.9999" << QVariant(QString("9999")) << true;
    // 2469134 * 0.5 = 1234567 is shown in six significant digits as 1.23457e+06. Reading that text
    // back gives 1234570 / 0.5 = 2469140, so even an untouched field stores a different value.
    QTest::newRow("line edit with factor rounds to six digits")
        << width << QVariant(2469134u) << "1.23457e+06" << "" << QVariant(QString("2.46914e+06")) << true;
    // With a factor the text has to be divided, and text that is no number counts as 0.
    QTest::newRow("line edit with factor stores 0 for letters")
        << width << QVariant(1300u) << "650" << "abc" << QVariant(QString("0")) << true;
    QTest::newRow("line edit factor 1 keeps any text")
        << text << QVariant(QString("V1.0")) << "V1.0" << "not a number"
        << QVariant(QString("not a number")) << true;
    QTest::newRow("label shows the text and gives it back")
        << QJsonObject{{"widget", "QLabel"}} << QVariant(QString("CFG-7")) << "CFG-7" << ""
        << QVariant(QString("CFG-7")) << false;
    // For a combo box the shown and typed texts stand for the current index, not the item text.
    QTest::newRow("WORK_MODE 2 selects the third item, first item stores 0")
        << threeModes << QVariant(2u) << "2" << "0" << QVariant(0) << true;
    // Index 5 with three items leaves the box without a selection, which is index -1; taking it
    // back stores that -1 and signals it.
    QTest::newRow("combo index outside the items selects nothing")
        << threeModes << QVariant(5) << "-1" << "" << QVariant(-1) << true;
    // The factor applies to indexes too: 2 * 2 selects item 4, and item 3 gives 3 / 2 = 1.5, cut
    // to 1.
    QTest::newRow("combo index scaled by the factor")
        << QJsonObject{{"widget", "QComboBox"}, {"option", "a;b;c;d;e"}, {"factor", 2}}
        << QVariant(2) << "4" << "3" << QVariant(1) << true;
}

void tst_Editor::roundTrip()
{
    QFETCH(QJsonObject, descriptor);
    QFETCH(QVariant, device);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QVariant, stored);
    QFETCH(bool, notifies);

    Host host;
    Record record = makeRecord(device, descriptor);
    record->create_ui_ctrl(&host.parent, "EDITOR", false);
    QWidget *editor = editorOf(*record);
    QVERIFY(editor);

    // The spy is attached before the value is shown, so the count of 0 below proves that filling
    // the editor does not signal a change of the record.
    QSignalSpy changed(record.get(), &ZRDeviceProperty::valueChanged);
    record->to_ui_ctrl();
    QCOMPARE(shownText(editor), shown);
    QCOMPARE(changed.count(), 0);

    // An empty text means "leave the editor alone", so a row cannot use it to test a cleared
    // field.
    if (!typed.isEmpty())
        type(editor, typed);
    record->from_ui_ctrl();
    // Types are compared separately because QVariant treats numbers of different types as equal:
    // int 100 and double 100.0 would pass the value check alone.
    QCOMPARE(record->value().metaType(), stored.metaType());
    QCOMPARE(record->value(), stored);
    QCOMPARE(changed.count(), notifies ? 1 : 0);

    // Taking the same content again is never a change.
    record->from_ui_ctrl();
    QCOMPARE(changed.count(), notifies ? 1 : 0);
}

// The conversion without widgets, as a host uses it: what an editor shows
// for a device value, its text, and what it stores for a typed value.
void tst_Editor::conversion_data()
{
    QTest::addColumn<QJsonObject>("descriptor");
    QTest::addColumn<QVariant>("device");
    QTest::addColumn<QVariant>("shown");
    QTest::addColumn<QString>("text");
    // The text form is checked apart from the shown value because the two can differ: a combo box
    // has an index as its value and the item's text as its text.
    QTest::addColumn<QVariant>("typed");
    QTest::addColumn<QVariant>("stored");
    // The flag expected from the conversion back: false when the typed input could not be read as
    // the number the editor kind needs.
    QTest::addColumn<bool>("number");

    const EditorDescriptors d;
    const QJsonObject &speed = d.speed, &offset = d.offset, &width = d.width, &scale = d.scale,
                      &text = d.text;

    QTest::newRow("spin 101 shows 151, 151 stores 100")
        << speed << QVariant(101u) << QVariant(151) << "151" << QVariant(151) << QVariant(100) << true;
    // Typed text is accepted like a number, and -151 passes although this descriptor's min is 10.
    QTest::newRow("spin typed text, truncated toward zero")
        << speed << QVariant(-101) << QVariant(-151) << "-151" << QVariant("-151") << QVariant(-100) << true;
    // The editor's range is the widget's business: the conversion does not clamp.
    QTest::newRow("spin beyond its range is not clamped")
        << speed << QVariant(1000u) << QVariant(1500) << "1500" << QVariant(1500) << QVariant(1000) << true;
    // A fraction typed for an integer editor is rejected, not cut to 1: the result is 0 with the
    // flag false.
    QTest::newRow("spin typed 1.5 is no whole number")
        << speed << QVariant(0u) << QVariant(0) << "0" << QVariant("1.5") << QVariant(0) << false;
    // The text always carries three decimals, "-2.500", whereas the widget test above reads the
    // same value as "-2.5".
    QTest::newRow("double spin -500 shows -2.5 with three decimals")
        << offset << QVariant(-500) << QVariant(-2.5) << "-2.500" << QVariant(1.25) << QVariant(250.0) << true;
    // The typed 1.2504 is first rounded to 1.250, then 1.250 / 0.005 = 250. Without that rounding
    // the result would be 250.08.
    QTest::newRow("double spin keeps three decimals both ways")
        << offset << QVariant(1) << QVariant(0.005) << "0.005" << QVariant("1.2504") << QVariant(250.0) << true;
    QTest::newRow("double spin typed letters")
        << offset << QVariant(0) << QVariant(0.0) << "0.000" << QVariant("wide") << QVariant(0.0) << false;
    QTest::newRow("SCALE_X 10010 shows 1.001, 1.001 stores 10010")
        << scale << QVariant(10010u) << QVariant("1.001") << "1.001" << QVariant("1.001")
        << QVariant("10010") << true;
    // 1.00015 / 0.0001 = 10001.5 fits into six significant digits and is kept as it is; line edits
    // are not rounded to whole device steps.
    QTest::newRow("SCALE_X 1.00015 stores the half step as typed")
        << scale << QVariant(10002u) << QVariant("1.0002") << "1.0002" << QVariant(1.00015)
        << QVariant("10001.5") << true;
    // Here the full 1234567 is typed, so 1234567 / 0.5 = 2469134 becomes 2.46913e+06. The widget
    // test ends at 2.46914e+06 because it starts from the shortened text.
    QTest::newRow("WORKAREA_X seven digits in six significant digits")
        << width << QVariant(2469134u) << QVariant("1.23457e+06") << "1.23457e+06" << QVariant("1234567")
        << QVariant("2.46913e+06") << true;
    // The six-digit form belongs to the scaling; with factor 1 all seven digits stay.
    QTest::newRow("line edit factor 1 keeps a seven-digit value as it stands")
        << text << QVariant(1234567u) << QVariant("1234567") << "1234567" << QVariant("1234567")
        << QVariant("1234567") << true;
    QTest::newRow("line edit factor 1 keeps any text")
        << text << QVariant("V1.0") << QVariant("V1.0") << "V1.0" << QVariant(" not a number ")
        << QVariant(" not a number ") << true;
    // The same kind of input is valid for a factor of 1, where any text is kept; with a factor it
    // yields "0" and the flag tells the caller that no number was read.
    QTest::newRow("line edit with factor stores 0 for letters")
        << width << QVariant(1300u) << QVariant("650") << "650" << QVariant("abc") << QVariant("0") << false;
    QTest::newRow("label gives the text back")
        << QJsonObject{{"widget", "QLabel"}} << QVariant("CFG-7") << QVariant("CFG-7") << "CFG-7"
        << QVariant("CFG-8") << QVariant("CFG-8") << true;
    QTest::newRow("combo 2 is the third item, its text as it stands")
        << threeModes << QVariant(2u) << QVariant(2) << "   precision" << QVariant(0) << QVariant(0) << true;
    // No widget limits the index here, so 5 stays 5 instead of turning into -1, and the text falls
    // back to the number because there is no such item.
    QTest::newRow("combo index outside the items shows the number")
        << threeModes << QVariant(5) << QVariant(5) << "5" << QVariant(-1) << QVariant(-1) << true;
    QTest::newRow("combo index scaled by the factor")
        << QJsonObject{{"widget", "QComboBox"}, {"option", "a;b;c;d;e"}, {"factor", 2}} << QVariant(2)
        << QVariant(4) << "e" << QVariant(3) << QVariant(1) << true;
    // Both directions give an invalid QVariant, yet the flag is true: having no value is not a
    // failed conversion. The text still shows the device value.
    QTest::newRow("a group has no value of its own")
        << QJsonObject{{"widget", "QGroupBox"}} << QVariant(7) << QVariant() << "7" << QVariant(8)
        << QVariant() << true;
}

void tst_Editor::conversion()
{
    QFETCH(QJsonObject, descriptor);
    QFETCH(QVariant, device);
    QFETCH(QVariant, shown);
    QFETCH(QString, text);
    QFETCH(QVariant, typed);
    QFETCH(QVariant, stored);
    QFETCH(bool, number);

    // These functions are static and need neither a record nor a widget, only the descriptor and
    // the value.
    const QVariant displayed = ZRDeviceProperty::display_value(descriptor, device);
    QCOMPARE(displayed.metaType(), shown.metaType());
    QCOMPARE(displayed, shown);
    QCOMPARE(ZRDeviceProperty::display_text(descriptor, device), text);

    // The flag starts as the opposite of the expected result, so the conversion must write it in
    // both cases; leaving it untouched would fail the last check.
    bool ok = !number;
    const QVariant result = ZRDeviceProperty::device_value(descriptor, typed, &ok);
    QCOMPARE(result.metaType(), stored.metaType());
    QCOMPARE(result, stored);
    QCOMPARE(ok, number);
}

void tst_Editor::editorShape_data()
{
    QTest::addColumn<QJsonObject>("descriptor");
    // Limits are doubles for both kinds of spin box; the integer box's limits are converted before
    // they are compared.
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");

    QTest::newRow("spin box default range") << QJsonObject{{"widget", "QSpinBox"}} << 0.0 << 1000.0;
    QTest::newRow("spin box PU_SPEED range")
        << QJsonObject{{"widget", "QSpinBox"}, {"max", 700}, {"min", 10}} << 10.0 << 700.0;
    // Both ends default to 0 for a double spin box, so a descriptor has to name a range before the
    // editor can hold anything but 0.
    QTest::newRow("double spin box default range")
        << QJsonObject{{"widget", "QDoubleSpinBox"}} << 0.0 << 0.0;
    QTest::newRow("double spin box without max ends at 0")
        << QJsonObject{{"widget", "QDoubleSpinBox"}, {"min", -1000.0}} << -1000.0 << 0.0;
    QTest::newRow("double spin box offset range")
        << QJsonObject{{"widget", "QDoubleSpinBox"}, {"min", -1000.0}, {"max", 1000.0}}
        << -1000.0 << 1000.0;
}

void tst_Editor::editorShape()
{
    QFETCH(QJsonObject, descriptor);
    QFETCH(double, minimum);
    QFETCH(double, maximum);

    Host host;
    Record record = makeRecord(0, descriptor);
    record->create_ui_ctrl(&host.parent, "PU_SPEED", false);
    // The shared look is checked through the common base class, then the range through the
    // concrete type, since QAbstractSpinBox has no minimum or maximum of its own.
    auto *spin = qobject_cast<QAbstractSpinBox *>(editorOf(*record));
    QVERIFY(spin);
    // The key passed when building becomes the editor's object name.
    QCOMPARE(spin->objectName(), QString("PU_SPEED"));
    QCOMPARE(spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
    QCOMPARE(spin->alignment(), Qt::AlignCenter);
    QCOMPARE(spin->minimumHeight(), 28);
    if (auto *intSpin = qobject_cast<QSpinBox *>(spin)) {
        QCOMPARE(double(intSpin->minimum()), minimum);
        QCOMPARE(double(intSpin->maximum()), maximum);
    } else {
        auto *doubleSpin = qobject_cast<QDoubleSpinBox *>(spin);
        QVERIFY(doubleSpin);
        QCOMPARE(doubleSpin->decimals(), 3);
        QCOMPARE(doubleSpin->minimum(), minimum);
        QCOMPARE(doubleSpin->maximum(), maximum);
    }
}

void tst_Editor::comboItems_data()
{
    QTest::addColumn<QJsonObject>("descriptor");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("three items keep their leading spaces")
        << threeModes << QStringList{"   speed", "   balanced", "   precision"};
    // Splitting keeps empty parts and the blanks inside an item.
    QTest::newRow("trailing separator adds an empty item")
        << QJsonObject{{"widget", "QComboBox"}, {"option", "a;b c;"}} << QStringList{"a", "b c", ""};
    // The stored value is the item's position, so dropping the empty item would move "b" from
    // index 2 to 1 and change what it means to the device.
    QTest::newRow("empty middle item stays")
        << QJsonObject{{"widget", "QComboBox"}, {"option", "a;;b"}} << QStringList{"a", "", "b"};
    // Splitting an empty string would normally give one empty item; a missing option has to give
    // none.
    QTest::newRow("no option, no items") << QJsonObject{{"widget", "QComboBox"}} << QStringList{};
}

void tst_Editor::comboItems()
{
    QFETCH(QJsonObject, descriptor);
    QFETCH(QStringList, items);

    Host host;
    Record record = makeRecord(0u, descriptor);
    record->create_ui_ctrl(&host.parent, "WORK_MODE", false);
    auto *combo = qobject_cast<QComboBox *>(editorOf(*record));
    QVERIFY(combo);
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    QCOMPARE(texts, items);
    QVERIFY(qobject_cast<QListView *>(combo->view()));
    QCOMPARE(combo->objectName(), QString("WORK_MODE"));
}

// Builds the same record twice into one host, once with and once without its unit text, to compare
// the two rows side by side.
void tst_Editor::rowWithAndWithoutUnit()
{
    Host host;
    Record record = makeRecord(0u, {{"widget", "QSpinBox"}, {"max", 750}}, "pressure", "(gf)");
    record->create_ui_ctrl(&host.parent, "SP1_PRESSURE", true);
    record->create_ui_ctrl(&host.parent, "SP1_PRESSURE", false);
    QCOMPARE(host.layout->count(), 2);

    QWidget *withUnit = host.layout->itemAt(0)->widget();
    const QList<QWidget *> parts = rowWidgets(withUnit);
    QCOMPARE(parts.size(), 3);
    auto *caption = qobject_cast<QLabel *>(parts.at(0));
    QVERIFY(caption);
    QCOMPARE(caption->text(), QString("pressure"));
    QCOMPARE(caption->alignment(), Qt::AlignCenter);
    QVERIFY(qobject_cast<QSpinBox *>(parts.at(1)));
    auto *unit = qobject_cast<QLabel *>(parts.at(2));
    QVERIFY(unit);
    QCOMPARE(unit->text(), QString("(gf)"));
    // Label, editor and unit share the width 1 : 3 : 1.
    QCOMPARE(stretchOf(withUnit, caption), 1);
    QCOMPARE(stretchOf(withUnit, parts.at(1)), 3);
    QCOMPARE(stretchOf(withUnit, unit), 1);
    QCOMPARE(withUnit->layout()->spacing(), 5);

    QWidget *withoutUnit = host.layout->itemAt(1)->widget();
    QCOMPARE(rowWidgets(withoutUnit).size(), 2);
    // A second build makes the record refer to the newer editor.
    QCOMPARE(editorOf(*record), rowWidgets(withoutUnit).at(1));

    // A label editor is read-only but its text can be selected with the mouse, so that it can be
    // copied.
    Record text = makeRecord(QString("1.2"), {{"widget", "QLabel"}});
    text->create_ui_ctrl(&host.parent, "FIRMWARE", false);
    auto *shown = qobject_cast<QLabel *>(editorOf(*text));
    QVERIFY(shown);
    QCOMPARE(shown->textInteractionFlags(), Qt::TextSelectableByMouse);
}

void tst_Editor::noEditorForMissingOrUnknownKind()
{
    Host host;
    // A record without any descriptor adds no row, not even its label, and showing or taking it
    // leaves the value alone.
    Record bare = makeRecord(1, {});
    bare->create_ui_ctrl(&host.parent, "DEVICE_INFO", true);
    QCOMPARE(host.layout->count(), 0);
    bare->to_ui_ctrl();
    bare->from_ui_ctrl();
    QCOMPARE(bare->value(), QVariant(1));

    // Kinds are matched exactly, including case: "qspinbox" counts as unknown just like the empty
    // string.
    for (const char *kind : {"", "QCheckBox", "qspinbox"}) {
        Record odd = makeRecord(1, {{"widget", kind}, {"factor", 2}});
        odd->create_ui_ctrl(&host.parent, "ODD", true);
        QVERIFY2(!odd->property("UI_CTRL").isValid(), kind);
    }
    // Each still gave a label row, with its unit.
    QCOMPARE(host.layout->count(), 3);
    // Label and unit only, with no placeholder where the editor would be.
    QCOMPARE(rowWidgets(host.layout->itemAt(0)->widget()).size(), 2);

    // An editor without descriptor is no editor.
    Record record = makeRecord(7, {{"widget", "QSpinBox"}});
    record->create_ui_ctrl(&host.parent, "X", false);
    auto *spin = qobject_cast<QSpinBox *>(editorOf(*record));
    QVERIFY(spin);
    // An invalid QVariant takes the descriptor away while the spin box still exists. Showing must
    // then leave it at its initial 0 instead of 7, and the 9 set by hand must not reach the
    // record.
    record->setProperty("WIDGET", QVariant());
    record->to_ui_ctrl();
    QCOMPARE(spin->value(), 0);
    spin->setValue(9);
    record->from_ui_ctrl();
    QCOMPARE(record->value(), QVariant(7));
}

// The camera offset group: one row holding the label, a container with the
// x and y rows side by side, and the unit text.
void tst_Editor::groupChildrenSideBySideWithoutUnits()
{
    const QJsonObject offset{{"widget", "QDoubleSpinBox"}, {"factor", 0.005}, {"max", 1000.0},
                             {"min", -1000.0}};
    Record x = makeRecord(0u, offset, "x", "(x unit)");
    Record y = makeRecord(0u, offset, "y", "(y unit)");
    // The group has an invalid value of its own; the numbers live in the children.
    Record group = makeRecord(QVariant(), {}, "camera offset", "(mm x mm)");
    attach(group.get(), "CAMERA_OFFSET_X", x.get());
    attach(group.get(), "CAMERA_OFFSET_Y", y.get());
    group->setProperty("WIDGET", QJsonObject{{"widget", "QGroupBox"}});

    Host host;
    // The true applies to the group's own unit only. It is not handed down, which is why the
    // children carry unit texts that must not turn up.
    group->create_ui_ctrl(&host.parent, "CAMERA_OFFSET", true);
    QCOMPARE(host.layout->count(), 1);
    const QList<QWidget *> parts = rowWidgets(host.layout->itemAt(0)->widget());
    QCOMPARE(parts.size(), 3);
    QCOMPARE(qobject_cast<QLabel *>(parts.at(0))->text(), QString("camera offset"));
    QWidget *container = parts.at(1);
    // The group's editor is the container, so the children's rows are found in its layout, not in
    // the outer row.
    QCOMPARE(editorOf(*group), container);
    QCOMPARE(container->objectName(), QString("CAMERA_OFFSET"));
    QVERIFY(qobject_cast<QHBoxLayout *>(container->layout()));
    QCOMPARE(qobject_cast<QLabel *>(parts.at(2))->text(), QString("(mm x mm)"));

    QCOMPARE(container->layout()->count(), 2);
    const QStringList keys{"CAMERA_OFFSET_X", "CAMERA_OFFSET_Y"};
    const QStringList labels{"x", "y"};
    for (int i = 0; i < 2; ++i) {
        const QList<QWidget *> child = rowWidgets(container->layout()->itemAt(i)->widget());
        QCOMPARE(child.size(), 2); // no unit text inside a group
        QCOMPARE(qobject_cast<QLabel *>(child.at(0))->text(), labels.at(i));
        QCOMPARE(child.at(1)->objectName(), keys.at(i));
    }
    QCOMPARE(editorOf(*x)->objectName(), QString("CAMERA_OFFSET_X"));

    // Values travel through the group to each child.
    x->init(-500, "x", "", 11, 11, 3, T::CMD, {});
    y->init(400, "y", "", 14, 14, 3, T::CMD, {});
    // The records were initialised again after their editors were built, so this also shows that
    // init keeps descriptor and editor. With factor 0.005, -500 gives -2.5 and 400 gives 2.
    group->to_ui_ctrl();
    QCOMPARE(shownText(editorOf(*x)), QString("-2.5"));
    QCOMPARE(shownText(editorOf(*y)), QString("2"));

    QSignalSpy xChanged(x.get(), &ZRDeviceProperty::valueChanged);
    QSignalSpy groupChanged(group.get(), &ZRDeviceProperty::valueChanged);
    type(editorOf(*x), "1.25");
    group->from_ui_ctrl();
    QCOMPARE(x->value().toDouble(), 250.0);
    QCOMPARE(xChanged.count(), 1);
    // A child's change is signalled by the child alone; the group neither repeats the signal nor
    // gains a value. A listener has to connect to the children.
    QCOMPARE(groupChanged.count(), 0);
    QVERIFY(!group->value().isValid());
}

// The first tab record built below a parent creates the tab widget, and later ones add a page to
// it. The record's label becomes the tab title, while the key and the unit text are not shown.
void tst_Editor::tabRecordsShareOneTabWidget()
{
    Record speed = makeRecord(100u, {{"widget", "QSpinBox"}, {"max", 1050}, {"factor", 1.5}},
                              "speed", "(mm/s)");
    Record pressure = makeRecord(10u, {{"widget", "QSpinBox"}, {"max", 750}}, "pressure", "(gf)");
    Record sp1 = makeRecord(QVariant(), {{"widget", "QTabWidget"}}, "SP1", "unused");
    attach(sp1.get(), "SP1_SPEED", speed.get());
    attach(sp1.get(), "SP1_PRESSURE", pressure.get());
    Record sp2 = makeRecord(QVariant(), {{"widget", "QTabWidget"}}, "SP2");

    Host host;
    // A row is already in place, so the index check below shows that the tab widget is appended
    // after existing rows.
    host.layout->addWidget(new QLabel("first row"));
    sp1->create_ui_ctrl(&host.parent, "ignored", false);
    sp2->create_ui_ctrl(&host.parent, "ignored", true);

    const QList<QTabWidget *> tabWidgets = host.parent.findChildren<QTabWidget *>();
    QCOMPARE(tabWidgets.size(), 1);
    QTabWidget *tabs = tabWidgets.first();
    QCOMPARE(host.layout->count(), 2);
    QCOMPARE(host.layout->indexOf(tabs), 1);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QString("SP1"));
    QCOMPARE(tabs->tabText(1), QString("SP2"));

    QWidget *page = tabs->widget(0);
    // The record refers to its page, not to the tab widget, which it shares with the other tab
    // records.
    QCOMPARE(editorOf(*sp1), page);
    auto *pageLayout = qobject_cast<QVBoxLayout *>(page->layout());
    QVERIFY(pageLayout);
    QCOMPARE(pageLayout->contentsMargins(), QMargins(30, 10, 10, 30));
    QCOMPARE(pageLayout->spacing(), 12);
    QCOMPARE(pageLayout->count(), 2);
    // Tab children show their unit text although the tab was built without.
    const QList<QWidget *> first = rowWidgets(pageLayout->itemAt(0)->widget());
    QCOMPARE(first.size(), 3);
    // Rows follow the order in which the children were attached; sorting by key would put
    // SP1_PRESSURE first.
    QCOMPARE(first.at(1)->objectName(), QString("SP1_SPEED"));
    QCOMPARE(qobject_cast<QLabel *>(first.at(2))->text(), QString("(mm/s)"));

    sp1->to_ui_ctrl();
    QCOMPARE(shownText(editorOf(*speed)), QString("150"));
    QCOMPARE(shownText(editorOf(*pressure)), QString("10"));
    type(editorOf(*pressure), "20");
    sp1->from_ui_ctrl();
    QCOMPARE(pressure->value(), QVariant(20));
    QVERIFY(!sp1->value().isValid());

    // A tab widget deep below another parent is found and reused.
    Host other;
    auto *inner = new QWidget;
    auto *innerTabs = new QTabWidget(inner);
    other.layout->addWidget(inner);
    // sp2 already has a page in the first host. Building it here adds a page to the nested tab
    // widget, creates no new row in this layout, and leaves the two pages of the first host in
    // place.
    sp2->create_ui_ctrl(&other.parent, "ignored", false);
    QCOMPARE(other.parent.findChildren<QTabWidget *>().size(), 1);
    QCOMPARE(innerTabs->count(), 1);
    QCOMPARE(other.layout->count(), 1);
    QCOMPARE(tabs->count(), 2);
}

void tst_Editor::destroyedEditorIsTreatedAsAbsent()
{
    Record x = makeRecord(3, {{"widget", "QSpinBox"}});
    Record group = makeRecord(QVariant(), {{"widget", "QGroupBox"}});
    attach(group.get(), "X", x.get());

    // The host lives on the heap so that the widgets can be destroyed while the records are still
    // in use, the reverse of a record going away before its editor.
    auto host = std::make_unique<Host>();
    group->create_ui_ctrl(&host->parent, "G", true);
    QVERIFY(editorOf(*group));
    QVERIFY(editorOf(*x));
    host.reset();

    // The reference has to be cleared when the widget dies. A stale pointer would still look like
    // an editor, and the four calls below would reach into freed memory.
    QVERIFY(!group->property("UI_CTRL").isValid());
    QVERIFY(!x->property("UI_CTRL").isValid());
    QSignalSpy changed(x.get(), &ZRDeviceProperty::valueChanged);
    group->to_ui_ctrl();
    group->from_ui_ctrl();
    x->to_ui_ctrl();
    x->from_ui_ctrl();
    QCOMPARE(x->value(), QVariant(3));
    QCOMPARE(changed.count(), 0);
    // The children are still found once the editor reference is gone.
    QCOMPARE(group->property_ptr("X"), x.get());
    // Records stay usable after losing their editors: building the group again gives the child a
    // new one too.
    Host again;
    group->create_ui_ctrl(&again.parent, "G", false);
    QVERIFY(editorOf(*x));
}

void tst_Editor::driverDeletedWhileAGroupIsTaken_data()
{
    QTest::addColumn<bool>("fromEditorSignal");
    QTest::newRow("valueChanged of the first child, taking") << false;
    QTest::newRow("the editor's own signal, showing") << true;
}

// A host that deletes the driver from a handler reached while a group
// editor walks its children: the walk stops, nothing freed is touched.
void tst_Editor::driverDeletedWhileAGroupIsTaken()
{
    QFETCH(bool, fromEditorSignal);
    ZRVLT6150MAXCam root;
    ZRDeviceInterface *driver = root.initInstance();
    // QPointer turns null when the driver is destroyed, so the final check also proves that the
    // handler really ran. It is declared before the host, whose destruction ends the connection
    // before the captured reference goes out of scope.
    QPointer<ZRDeviceInterface> guard(driver);
    // Both pointers refer to records of the driver, so they must not be used again once the group
    // walk below has returned.
    ZRDeviceProperty *group = driver->property_ptr("CAMERA_OFFSET");
    ZRDeviceProperty *first = driver->property_ptr("CAMERA_OFFSET_X");
    QVERIFY(group && first);

    Host host;
    group->create_ui_ctrl(&host.parent, "CAMERA_OFFSET", true);
    auto *spin = qobject_cast<QDoubleSpinBox *>(editorOf(*first));
    QVERIFY(spin);
    if (fromEditorSignal) {
        connect(spin, &QDoubleSpinBox::valueChanged, &host.parent, [&guard] { delete guard.data(); });
        // The spin box signals only when its value changes, so the record needs a value other than
        // the 0 the box starts with; showing the group then triggers the deletion in the middle of
        // the walk.
        first->setValue(-500);
        group->to_ui_ctrl();
    } else {
        connect(first, &ZRDeviceProperty::valueChanged, &host.parent, [&guard] { delete guard.data(); });
        // The typed text only changes the spin box. The record's own signal comes during
        // from_ui_ctrl, when the first child is stored and the second is still to be visited.
        type(spin, "1.25");
        group->from_ui_ctrl();
    }
    QVERIFY(guard.isNull());
}

// The record follows its newest editor. When the older one is destroyed later, the clean-up for it
// must not clear the reference to the newer one.
void tst_Editor::rebuiltEditorSurvivesOldOneDestroyed()
{
    Record record = makeRecord(4, {{"widget", "QSpinBox"}});
    Host host;
    record->create_ui_ctrl(&host.parent, "OLD", false);
    QPointer<QWidget> oldRow = host.layout->itemAt(0)->widget();
    record->create_ui_ctrl(&host.parent, "NEW", false);
    // Deleting the row also destroys the old editor inside it.
    delete oldRow;

    QWidget *editor = editorOf(*record);
    QVERIFY(editor);
    QCOMPARE(editor->objectName(), QString("NEW"));
    record->to_ui_ctrl();
    QCOMPARE(shownText(editor), QString("4"));
}

// Supplies main with the application object that widgets need. The moc file is included afterwards
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_Editor)
#include "tst_editor.moc"
