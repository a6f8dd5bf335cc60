// Editor widgets of a record: built from its "WIDGET" descriptor, fed from
// and read back into its value through the descriptor's display factor.
#include "ZRDeviceProperty.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <limits>

namespace {

const char *const WidgetKey = "WIDGET";
const char *const EditorKey = "UI_CTRL";

// Truncation toward zero that stays defined for values outside the int range
// (a factor of 0 or a huge device value must not crash the dialog).
int truncated(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(std::trunc(value));
}

// A line editor's number, shown or stored: six significant digits, so that
// what the operator typed is what is stored (1.001 with the factor 0.0001
// gives 10010, not 10009.999999999998) and a device value shows as typed.
QString number_text(double value)
{
    return QString::fromLatin1("%1").arg(value, 0, 'g', -1);
}

QJsonObject descriptor(const ZRDeviceProperty *record)
{
    return record->property(WidgetKey).toJsonObject();
}

// The children of a composite: dynamic properties holding a record pointer,
// in the order of attachment. The editor reference is a pointer as well, but
// to a widget, so it is passed over by name.
QList<QPair<QByteArray, ZRDeviceProperty *>> child_records(const ZRDeviceProperty *record)
{
    QList<QPair<QByteArray, ZRDeviceProperty *>> list;
    const QList<QByteArray> names = record->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        if (name == WidgetKey || name == EditorKey)
            continue;
        ZRDeviceProperty *child = record->property_ptr(name.constData());
        if (child && child != record)
            list.append({name, child});
    }
    return list;
}

// Runs `step` on each child of a composite, in order. A handler reached from
// a child (its valueChanged, or a signal of the host's editor widget) may
// delete the driver and with it every record: the walk ends once the
// composite is gone, and skips a child that went.
template <typename Step>
void for_each_child(ZRDeviceProperty *record, Step step)
{
    const QPointer<ZRDeviceProperty> self(record);
    QList<QPointer<ZRDeviceProperty>> children;
    for (const auto &child : child_records(record))
        children.append(child.second);
    for (const QPointer<ZRDeviceProperty> &child : std::as_const(children)) {
        if (!self)
            return;
        if (child)
            step(child.data());
    }
}

// The record refers to its editor without owning it; once the host destroys
// the widget the reference is dropped, so later calls see no editor.
void remember_editor(ZRDeviceProperty *record, QWidget *editor)
{
    void *address = editor;
    record->setProperty(EditorKey, QVariant::fromValue(address));
    QObject::connect(editor, &QObject::destroyed, record, [record, address]() {
        if (record->property(EditorKey).value<void *>() == address)
            record->setProperty(EditorKey, QVariant());
    });
}

// The live editor, or null when there is none or no descriptor to read it by.
QWidget *editor_of(const ZRDeviceProperty *record)
{
    const QVariant editor = record->property(EditorKey);
    if (!editor.isValid() || !record->property(WidgetKey).isValid())
        return nullptr;
    return static_cast<QWidget *>(editor.value<void *>());
}

} // namespace

void ZRDeviceProperty::create_ui_ctrl(QWidget *parent, QString name, bool unit)
{
    const QVariant widget = property(WidgetKey);
    if (!widget.isValid() || !parent || !parent->layout())
        return;
    const QJsonObject desc = widget.toJsonObject();
    const QString kind = desc.value(QLatin1String("widget")).toString();

    if (kind == QLatin1String("QTabWidget")) {
        // Every tab record built under one parent lands in the same tab widget.
        QTabWidget *tabs = parent->findChild<QTabWidget *>();
        if (!tabs) {
            tabs = new QTabWidget;
            parent->layout()->addWidget(tabs);
        }
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(30, 10, 10, 30);
        pageLayout->setSpacing(12);
        for (const auto &child : child_records(this))
            child.second->create_ui_ctrl(page, QString::fromLatin1(child.first), true);
        remember_editor(this, page);
        tabs->addTab(page, label());
        return;
    }

    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setSpacing(5);

    auto *caption = new QLabel(label());
    caption->setAlignment(Qt::AlignCenter);
    caption->setMinimumHeight(28);
    rowLayout->addWidget(caption, 1);

    if (kind == QLatin1String("QSpinBox")) {
        auto *spin = new QSpinBox;
        spin->setObjectName(name);
        spin->setRange(truncated(desc.value(QLatin1String("min")).toDouble(0)),
                       truncated(desc.value(QLatin1String("max")).toDouble(1000)));
        rowLayout->addWidget(spin, 3);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setAlignment(Qt::AlignCenter);
        spin->setMinimumHeight(28);
        remember_editor(this, spin);
    } else if (kind == QLatin1String("QDoubleSpinBox")) {
        auto *spin = new QDoubleSpinBox;
        spin->setObjectName(name);
        spin->setDecimals(3);
        spin->setRange(desc.value(QLatin1String("min")).toDouble(0),
                       desc.value(QLatin1String("max")).toDouble(0));
        rowLayout->addWidget(spin, 3);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setAlignment(Qt::AlignCenter);
        spin->setMinimumHeight(28);
        remember_editor(this, spin);
    } else if (kind == QLatin1String("QComboBox")) {
        auto *combo = new QComboBox;
        combo->setObjectName(name);
        // Empty items and the spaces inside items are part of the list.
        if (desc.contains(QLatin1String("option")))
            combo->addItems(desc.value(QLatin1String("option")).toString().split(QLatin1Char(';')));
        rowLayout->addWidget(combo, 3);
        combo->setMinimumHeight(28);
        combo->setView(new QListView);
        remember_editor(this, combo);
    } else if (kind == QLatin1String("QLineEdit")) {
        auto *edit = new QLineEdit;
        edit->setObjectName(name);
        rowLayout->addWidget(edit, 3);
        edit->setAlignment(Qt::AlignCenter);
        edit->setMinimumHeight(28);
        remember_editor(this, edit);
    } else if (kind == QLatin1String("QLabel")) {
        auto *text = new QLabel;
        text->setObjectName(name);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rowLayout->addWidget(text, 3);
        text->setAlignment(Qt::AlignCenter);
        text->setMinimumHeight(28);
        remember_editor(this, text);
    } else if (kind == QLatin1String("QGroupBox")) {
        // A plain container: the children's rows side by side, without units.
        auto *container = new QWidget;
        container->setObjectName(name);
        new QHBoxLayout(container);
        rowLayout->addWidget(container, 3);
        for (const auto &child : child_records(this))
            child.second->create_ui_ctrl(container, QString::fromLatin1(child.first), false);
        remember_editor(this, container);
    }

    if (unit)
        rowLayout->addWidget(new QLabel(uint()), 1);
    parent->layout()->addWidget(row);
}

void ZRDeviceProperty::to_ui_ctrl()
{
    QWidget *editor = editor_of(this);
    if (!editor)
        return;
    const QJsonObject desc = descriptor(this);
    const QString kind = desc.value(QLatin1String("widget")).toString();
    const double factor = desc.value(QLatin1String("factor")).toDouble(1);

    if (kind == QLatin1String("QSpinBox")) {
        if (auto *spin = qobject_cast<QSpinBox *>(editor))
            spin->setValue(truncated(m_value.toInt() * factor));
    } else if (kind == QLatin1String("QDoubleSpinBox")) {
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
            spin->setValue(m_value.toDouble() * factor);
    } else if (kind == QLatin1String("QLineEdit")) {
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            edit->setText(factor == 1 ? m_value.toString() : number_text(m_value.toDouble() * factor));
    } else if (kind == QLatin1String("QLabel")) {
        if (auto *text = qobject_cast<QLabel *>(editor))
            text->setText(m_value.toString());
    } else if (kind == QLatin1String("QComboBox")) {
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            combo->setCurrentIndex(truncated(m_value.toInt() * factor));
    } else if (kind == QLatin1String("QGroupBox") || kind == QLatin1String("QTabWidget")) {
        for_each_child(this, [](ZRDeviceProperty *child) { child->to_ui_ctrl(); });
    }
}

void ZRDeviceProperty::from_ui_ctrl()
{
    QWidget *editor = editor_of(this);
    if (!editor)
        return;
    const QJsonObject desc = descriptor(this);
    const QString kind = desc.value(QLatin1String("widget")).toString();
    const double factor = desc.value(QLatin1String("factor")).toDouble(1);

    // setValue applies the record's rule: silent return to the previous
    // value, nothing on an equal value, valueChanged otherwise.
    if (kind == QLatin1String("QSpinBox")) {
        if (auto *spin = qobject_cast<QSpinBox *>(editor))
            setValue(truncated(spin->value() / factor));
    } else if (kind == QLatin1String("QDoubleSpinBox")) {
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
            setValue(spin->value() / factor);
    } else if (kind == QLatin1String("QLineEdit")) {
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            setValue(factor == 1 ? edit->text() : number_text(edit->text().toDouble() / factor));
    } else if (kind == QLatin1String("QLabel")) {
        if (auto *text = qobject_cast<QLabel *>(editor))
            setValue(text->text());
    } else if (kind == QLatin1String("QComboBox")) {
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            setValue(truncated(combo->currentIndex() / factor));
    } else if (kind == QLatin1String("QGroupBox") || kind == QLatin1String("QTabWidget")) {
        for_each_child(this, [](ZRDeviceProperty *child) { child->from_ui_ctrl(); });
    }
}
