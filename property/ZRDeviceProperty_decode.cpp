// Reply fields into the record's value, keeping the value's type.
#include "ZRDeviceProperty.h"
#include "ZRDeviceLog.h"

// Writes reply fields into m_value, with the conversion chosen by the variant's present type. The
// list form passes a lone field straight to the text form; with more, it joins halves, skips
// echoed parameters or deals fields out to children, according to m_type.
void ZRDeviceProperty::set_decode(QString text)
{
    qCDebug(lcZRDevice) << "ZRDeviceProperty::set_decode" << m_label << text;
    switch (m_value.metaType().id()) {
    case QMetaType::QString:
        m_value = text;
        break;
    // Text that is not a number converts to 0.
    case QMetaType::UInt:
        m_value = text.toUInt(nullptr, 10);
        break;
    case QMetaType::Int:
        m_value = text.toInt(nullptr, 10);
        break;
    case QMetaType::Double:
        m_value = text.toDouble();
        break;
    default:
        break;
    }
}

void ZRDeviceProperty::set_decode(QList<QString> fields)
{
    if (fields.isEmpty())
        return;
    if (fields.size() < 2) {
        set_decode(fields.first());
        return;
    }

    switch (m_type) {
    case ZRDeviceInterface::CMD: {
        // Low half first, then the high half; a third code carries nothing.
        quint32 bits = m_value.toUInt();
        // An unparsable or too large code counts as 0. Fields "4464" and "1" give 65536 + 4464 =
        // 70000.
        bits = (bits & 0xFFFF0000u) | fields.at(0).toUShort(nullptr, 10);
        bits = (bits & 0x0000FFFFu) | (quint32(fields.at(1).toUShort(nullptr, 10)) << 16);
        m_value = static_cast<int>(bits);
        break;
    }
    case ZRDeviceInterface::CCMD: {
        const QStringList children = m_value.toStringList();
        if (children.isEmpty()) {
            // The reply echoes the parameters before the value.
            for (qsizetype i = 0; i < m_param.size(); ++i) {
                // A short reply or a differing echo leaves the value untouched.
                if (i >= fields.size() || fields.at(i) != m_param.at(i))
                    return;
            }
            if (m_param.size() < fields.size())
                set_decode(fields.at(m_param.size()));
        } else {
            for (qsizetype i = 0; i < children.size(); ++i) {
                ZRDeviceProperty *child = property_ptr(children.at(i).toLatin1().constData());
                // Fields go to children by position; a one-field list takes the child's text
                // conversion.
                if (child && i < fields.size())
                    child->set_decode(QList<QString>{fields.at(i)});
            }
        }
        break;
    }
    default:
        break;
    }
}
