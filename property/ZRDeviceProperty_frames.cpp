// Read and write frames of a record: STX, total length, ";", word, ";",
// payload, ETX. Nothing is escaped and there is no checksum.
#include "ZRDeviceProperty.h"

#include "Utf8Text.h"

static int decimalDigits(qsizetype n)
{
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// The length field counts itself, so its digit count is settled in two
// steps: a 94-byte body gives a 99-byte frame, a 95-byte body 101 bytes.
static qsizetype frameLength(qsizetype bodyLength)
{
    const int d1 = decimalDigits(bodyLength + 3);
    const int d2 = decimalDigits(bodyLength + 3 + d1);
    return bodyLength + 3 + d2;
}

QByteArray ZRDeviceProperty::pack(QString payload, QString word) const
{
    const QString head = word + QLatin1Char(';');
#if defined(Q_OS_UNIX)
    // The local 8-bit encoding is UTF-8 here. The frame is made in one buffer
    // of its final size and the body encoded straight into it, so a large job
    // costs its own size once.
    const qsizetype headBytes = zr::utf8SizeWithoutSurrogates(head);
    const qsizetype payloadBytes = zr::utf8SizeWithoutSurrogates(payload);
    if (headBytes >= 0 && payloadBytes >= 0) {
        const qsizetype total = frameLength(headBytes + payloadBytes);
        QByteArray frame;
        frame.reserve(total);
        frame += '\x02';
        frame += QByteArray::number(total);
        frame += ';';
        zr::appendUtf8(frame, head);
        zr::appendUtf8(frame, payload);
        frame += '\x03';
        return frame;
    }
#endif
    const QByteArray body = head.toLocal8Bit() + payload.toLocal8Bit();
    const qsizetype total = frameLength(body.size());
    return '\x02' + QByteArray::number(total) + ';' + body + '\x03';
}

QByteArray ZRDeviceProperty::get_cmd_bytes() const
{
    if (m_type == ZRDeviceInterface::UnCMD || m_len == 0 || m_get == 0)
        return {};

    switch (m_type) {
    case ZRDeviceInterface::CMD: {
        QString payload = QStringLiteral("GET");
        for (int i = 0; i < m_len; ++i)
            payload += QString::number(m_get + i) + QLatin1Char(';');
        return pack(payload, QStringLiteral("CMD"));
    }
    case ZRDeviceInterface::CCMD: {
        QString payload = QString::number(m_get);
        for (const QString &p : m_param)
            payload += QLatin1Char(',') + p;
        payload += QLatin1Char(';');
        return pack(payload, QStringLiteral("CCMD"));
    }
    default:
        return {};
    }
}

QByteArray ZRDeviceProperty::set_cmd_bytes() const
{
    if (m_type == ZRDeviceInterface::UnCMD || m_set == 0)
        return {};

    switch (m_type) {
    case ZRDeviceInterface::CCMD: {
        QString payload = QString::number(m_set);
        const QStringList children = m_value.toStringList();
        if (children.size() >= 2) {
            // A composite writes its children's values in the order of its key list.
            for (const QString &key : children) {
                if (ZRDeviceProperty *child = property_ptr(key.toLatin1().constData()))
                    payload += QLatin1Char(',') + child->value().toString();
            }
            payload += QLatin1Char(';');
        } else {
            payload += QLatin1Char(',');
            for (const QString &p : m_param)
                payload += p + QLatin1Char(',');
            payload += m_value.toString() + QLatin1Char(';');
        }
        return pack(payload, QStringLiteral("CCMD"));
    }
    case ZRDeviceInterface::CMD: {
        QString payload = QStringLiteral("SET");
        if (m_len == 1) {
            payload += QString::number(m_get) + QLatin1Char(':') + m_value.toString()
                    + QLatin1Char(';');
        } else if (m_len > 1) {
            // A negative offset keeps its two's-complement bits across the two 16-bit halves.
            const quint32 bits = m_value.toUInt();
            const unsigned short words[6] = {static_cast<unsigned short>(bits & 0xFFFF),
                                             static_cast<unsigned short>(bits >> 16),
                                             0, 0, 0, 0};
            const int count = qMin(m_len, 6);
            for (int i = 0; i < count; ++i)
                payload += QString::number(m_set + i) + QLatin1Char(':')
                        + QString::number(words[i]) + QLatin1Char(';');
        }
        return pack(payload, QStringLiteral("CMD"));
    }
    case ZRDeviceInterface::NUM:
        return pack(QStringLiteral("NUM:") + m_value.toString() + QLatin1Char(';'),
                    QStringLiteral("CMD"));
    case ZRDeviceInterface::PLT:
        return pack(m_value.toString(), QStringLiteral("PLT"));
    case ZRDeviceInterface::PPLT:
        return pack(m_value.toString(), QStringLiteral("PPLT"));
    case ZRDeviceInterface::QRPLT:
        return pack(m_value.toString(), QStringLiteral("QR_PLT"));
    default:
        return {};
    }
}
