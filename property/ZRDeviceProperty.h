#pragma once

#include <QByteArray>
#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

#include "ZRDeviceGlobal.h"
#include "ZRDeviceInterface.h"

class QWidget;

// One setting or reading of the cutter: its value, how it travels on the
// wire, and how the host shows and edits it.
class ZRDEVICE_EXPORT ZRDeviceProperty : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit ZRDeviceProperty(QObject *parent = nullptr);
    ZRDeviceProperty(const ZRDeviceProperty &other);
    ~ZRDeviceProperty() override;

    bool init(QVariant value, QString label, QString unit, int get, int set, int len,
              ZRDeviceInterface::ZRDeviceCMDType type, QList<QString> param);

    const QVariant &value() const;
    void setValue(const QVariant &value);

    QString label() const;
    QString uint() const;
    int get_cmd_int() const;
    int set_cmd_int() const;
    int cmd_len() const;
    ZRDeviceInterface::ZRDeviceCMDType cmd_type() const;
    QList<QString> param() const;

    void ret_Status(int ret);

    // Child lookup: the record held under a dynamic property of this record.
    ZRDeviceProperty *property_ptr(const char *name) const;

    // Frames.
    QByteArray pack(QString payload, QString word) const;
    QByteArray get_cmd_bytes() const;
    QByteArray set_cmd_bytes() const;

    // Reply decoding.
    void set_decode(QList<QString> fields);
    void set_decode(QString text);

    // Editors.
    void create_ui_ctrl(QWidget *parent, QString name, bool unit);
    void to_ui_ctrl();
    void from_ui_ctrl();

signals:
    void valueChanged();
    void retStatus(int ret);
    // A reply from the cutter was decoded into this record (its value may be
    // unchanged). Emitted by the driver's reply dispatch after set_decode; a
    // handler may delete the driver.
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

ZRDEVICE_EXPORT QDebug operator<<(QDebug debug, const ZRDeviceProperty &record);

Q_DECLARE_METATYPE(ZRDeviceProperty)
