#pragma once

#include <QByteArray>
#include <QDebug>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "ZRDeviceGlobal.h"
#include "ZRDeviceInterface.h"

class QWidget;

/**
 * One record: a setting or reading of the cutter, its value, how it travels
 * on the wire, and how the host shows and edits it.
 *
 * A driver holds its records under upper-case keys (ZRDeviceInterface::property_ptr)
 * and owns them: never delete one. A record lives until its driver is
 * deleted. Use it on the driver's thread only; it has no locks.
 *
 * Reading a setting: send get_cmd_bytes() with ZRDeviceInterface::sendCMD()
 * and wait for replied(); the reply is decoded into value(). Writing one: set
 * the value (setValue(), or from_ui_ctrl() after the user edited the editor)
 * and send set_cmd_bytes(); the cutter echoes the write or answers with a
 * status through retStatus(). Values are in device units; the editor
 * descriptor's factor gives display units (see @ref records).
 *
 * Dynamic properties of a record: "WIDGET", the editor descriptor (a
 * `QJsonObject` with "widget", "min", "max", "factor", "option"); "UI_CTRL",
 * the editor once built; and, for a composite record, its children under
 * their keys, in the order of attachment.
 */
class ZRDEVICE_EXPORT ZRDeviceProperty : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
public:
    /// An empty record: no value, codes 0, kind `UnCMD`. Records of a driver
    /// are made without a parent; the driver owns them.
    explicit ZRDeviceProperty(QObject *parent = nullptr);
    /// A new record without parent with the other's value, previous value,
    /// codes, length, label, unit and kind; no parameters and no dynamic
    /// properties (no descriptor, editor or children).
    ZRDeviceProperty(const ZRDeviceProperty &other);
    /// Frees the record's own fields; children and editor are not its own.
    ~ZRDeviceProperty() override;

    /**
     * Sets every field at once, without a signal: the initial value (also the
     * previous value), the label, the unit text, the read code, the write
     * code, the number of consecutive codes the value occupies, the kind and
     * the extra parameters of a `CCMD` command.
     * @return true.
     */
    bool init(QVariant value, QString label, QString unit, int get, int set, int len,
              ZRDeviceInterface::ZRDeviceCMDType type, QList<QString> param);
    /// How many times init() has run on any record of this process. Whoever
    /// keeps an index of records by their command codes rebuilds it when the
    /// count has moved, since a record initialised again may take other codes.
    static quint64 init_count();

    /// The current value, in device units. Its type (int, uint, double,
    /// QString, QStringList, QJsonObject, QDateTime) is fixed by the catalogue
    /// and decides how replies are decoded.
    const QVariant &value() const;
    /**
     * Sets the value and emits valueChanged() when it changed, with one
     * exception: a return to the value held before the last notified change
     * is stored silently. Keep the value's type. Sends nothing: send
     * set_cmd_bytes() to write it to the cutter.
     */
    void setValue(const QVariant &value);

    /// The translated display name, in the language the driver chose.
    QString label() const;
    /// The unit text shown after the editor, such as "(mm/s)"; often empty.
    QString uint() const;
    /// The code that reads the value from the cutter; 0: never read.
    int get_cmd_int() const;
    /// The code that writes the value; 0: never written.
    int set_cmd_int() const;
    /// The number of consecutive codes the value occupies (3 for the
    /// two-axis offsets split into 16-bit halves).
    int cmd_len() const;
    /// How the record travels: the form of its frames.
    ZRDeviceInterface::ZRDeviceCMDType cmd_type() const;
    /// The extra arguments of a `CCMD` command, between code and value.
    QList<QString> param() const;

    /// Emits retStatus(ret); the driver calls it with the cutter's answer to
    /// a write of this record.
    void ret_Status(int ret);

    /// The child record held under name by this composite record, or null
    /// ("WIDGET" and "UI_CTRL" are never children). The driver owns it.
    ZRDeviceProperty *property_ptr(const char *name) const;

    /// A frame: STX, its total length in decimal, ";", word, ";", payload,
    /// ETX. Nothing is escaped.
    QByteArray pack(QString payload, QString word) const;
    /// The frame that reads the value from the cutter; empty when the
    /// record is never read. Pass it to ZRDeviceInterface::sendCMD().
    QByteArray get_cmd_bytes() const;
    /// The frame that writes the current value; empty when the record is
    /// never written. Pass it to ZRDeviceInterface::sendCMD().
    QByteArray set_cmd_bytes() const;

    /// Stores the fields of a reply as the value, converted to the value's
    /// type (a composite `CCMD` record hands one field to each child). No
    /// valueChanged(); the driver's dispatch emits replied() afterwards.
    void set_decode(QList<QString> fields);
    /// Stores the text of a reply as the value, converted to its type.
    void set_decode(QString text);

    /**
     * Builds the record's editor from its "WIDGET" descriptor as a row
     * (label, editor, unit text when unit is true) in the layout of parent;
     * a composite builds its children's editors inside its own. The editor
     * gets the object name name and belongs to the host's widget tree. A
     * record without descriptor, or a parent without layout, builds nothing.
     */
    void create_ui_ctrl(QWidget *parent, QString name, bool unit);
    /// Shows the value in the editor, in display units (value times factor);
    /// a composite shows its children.
    void to_ui_ctrl();
    /// Takes the editor's content back as the value (divided by the factor)
    /// through the rule of setValue(); a composite takes its children's.
    void from_ui_ctrl();

    /**
     * What an editor built from descriptor (a "WIDGET" object) shows for
     * deviceValue, in display units and in the editor's own type:
     * - "QSpinBox": int, the integer part of (value as int × factor);
     * - "QDoubleSpinBox": double, value as double × factor, to three decimals;
     * - "QLineEdit": string; with factor 1 the value's text, otherwise the
     *   number (value as double × factor) in six significant digits
     *   (`QString::arg(double, 0, 'g', -1)`), so 10010 with the factor
     *   0.0001 shows "1.001";
     * - "QLabel": string, the value's text;
     * - "QComboBox": int, the item index, the integer part of
     *   (value as int × factor).
     *
     * Other kinds (groups, tabs, none) show no value of their own: invalid.
     * The integer part is taken toward zero and kept within the int range.
     * The editor's range is not applied (a spin box clamps what it is given).
     * to_ui_ctrl() puts exactly this into the editor.
     */
    static QVariant display_value(const QJsonObject &descriptor, const QVariant &deviceValue);
    /**
     * display_value() as the editor's text, in the C locale: a spin box's
     * number ("QDoubleSpinBox" with three decimals, "-2.500"), a line edit's
     * or label's text, a combo box's item text as it stands in "option"
     * (an index outside the items gives the index as a number). Kinds
     * without a value editor give the value's text.
     */
    static QString display_text(const QJsonObject &descriptor, const QVariant &deviceValue);
    /**
     * The device value that an editor built from descriptor stores when it
     * holds displayValue, in the type the editor stores (whatever the
     * record's value type was):
     * - "QSpinBox": int, the integer part of (display value ÷ factor);
     * - "QDoubleSpinBox": double, display value to three decimals ÷ factor;
     * - "QLineEdit": string; with factor 1 the text as it stands, otherwise
     *   the number (display value ÷ factor) in six significant digits, so
     *   1.001 with the factor 0.0001 stores "10010";
     * - "QLabel": string, the text;
     * - "QComboBox": int, the integer part of (item index ÷ factor).
     *
     * Other kinds store nothing of their own: invalid. displayValue may be
     * the editor's content or a typed text. ok, when given, is set to false
     * when the kind needs a number and displayValue is none (a whole number
     * for "QSpinBox" and "QComboBox"); the result is then what the editor
     * stores for such content (0, or "0" for a line edit with a factor).
     * from_ui_ctrl() stores exactly this.
     */
    static QVariant device_value(const QJsonObject &descriptor, const QVariant &displayValue,
                                 bool *ok = nullptr);
    /// The item texts of a "QComboBox" descriptor: its "option" split at
    /// ";", empty items and spaces inside items kept; none without "option".
    static QStringList option_items(const QJsonObject &descriptor);

signals:
    /// The value changed through setValue() or from_ui_ctrl(); replies
    /// stored by set_decode() do not emit it. A handler may delete the
    /// driver.
    void valueChanged();
    /// The cutter's status number after a write of this record that it
    /// answers with a status (for example "PLATFORM_OFFSET", "FEED_SPEED").
    /// A handler may delete the driver.
    void retStatus(int ret);
    /// A reply from the cutter was decoded into this record (its value may be
    /// unchanged). Emitted by the driver's reply dispatch after set_decode; a
    /// handler may delete the driver.
    void replied();

private:
    QVariant m_value;
    QVariant m_previous;
    int m_get = 0;
    int m_set = 0;
    int m_len = 0;
    QString m_label;
    QString m_unit;
    ZRDeviceInterface::ZRDeviceCMDType m_type = ZRDeviceInterface::UnCMD;
    QList<QString> m_param;
};

/// Writes the record for debugging: label, value, codes, kind, both frames,
/// dynamic property names and editor descriptor.
/// @relates ZRDeviceProperty
ZRDEVICE_EXPORT QDebug operator<<(QDebug debug, const ZRDeviceProperty &record);

Q_DECLARE_METATYPE(ZRDeviceProperty)
