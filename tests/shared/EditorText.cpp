/*
 * Reads and fills an editor widget by its concrete type, so a test can work with an editor without
 * knowing its kind. Both functions try the same five kinds in turn, and the first match decides.
 */
#include "EditorText.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace zrtest {

QString shownText(QWidget *editor)
{
    if (auto *spin = qobject_cast<QSpinBox *>(editor))
        return QString::number(spin->value());
    // Uses QString::number's default of six significant digits, not the box's own decimals: 0.50
    // reads as "0.5" and 1234567 as "1.23457e+06".
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
        return QString::number(spin->value());
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        return edit->text();
    if (auto *label = qobject_cast<QLabel *>(editor))
        return label->text();
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        return QString::number(combo->currentIndex());
    return QStringLiteral("<no editor>");
}

void type(QWidget *editor, const QString &text)
{
    if (auto *spin = qobject_cast<QSpinBox *>(editor))
        spin->setValue(text.toInt());
    else if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
        spin->setValue(text.toDouble());
    else if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(editor))
        label->setText(text);
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->setCurrentIndex(text.toInt());
}

} // namespace zrtest
