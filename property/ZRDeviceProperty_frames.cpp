// Read and write frames of a record: STX, total length, ";", word, ";",
// payload, ETX. Nothing is escaped and there is no checksum, so a body that
// holds STX or ETX cannot be framed at all.
#include "ZRDeviceProperty.h"

#include <QStringEncoder>

#include <charconv>
#include <cstring>

#include "FrameText.h"
#include "ZRDeviceLog.h"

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

// Writes STX, the length field and its ";" at the start of frame; returns
// where the body begins.
static char *writeHead(QByteArray &frame)
{
    char *out = frame.data();
    *out++ = zr::FrameStart;
    out = std::to_chars(out, out + 20, frame.size()).ptr;
    *out++ = ';';
    return out;
}

// A frame of its exact final size, to be filled in place.
static QByteArray frameOfSize(qsizetype total)
{
    QByteArray frame;
    frame.reserve(total);
    frame.resize(total);
    return frame;
}

QByteArray ZRDeviceProperty::pack(QString payload, QString word) const
{
    const QString head = word + QLatin1Char(';');
    qsizetype delimiterAt = -1;

    // ASCII text, nearly every body and every job in the plotter language,
    // takes one byte per character: the frame's length is known before the
    // copy, and the body is narrowed straight into the frame while it is
    // checked for characters beyond ASCII and for the delimiters.
    QByteArray frame = frameOfSize(frameLength(head.size() + payload.size()));
    char *body = writeHead(frame);
    const zr::AsciiCopy headCopy = zr::narrowAscii(body, head);
    const zr::AsciiCopy payloadCopy = headCopy.copied == head.size()
                                          ? zr::narrowAscii(body + head.size(), payload)
                                          : zr::AsciiCopy{};
    if (headCopy.delimiterAt >= 0) {
        delimiterAt = headCopy.delimiterAt;
    } else if (payloadCopy.delimiterAt >= 0) {
        delimiterAt = head.size() + payloadCopy.delimiterAt;
    } else if (headCopy.copied == head.size() && payloadCopy.copied == payload.size()) {
        frame.back() = zr::FrameEnd;
    } else {
        frame = QByteArray();
#if defined(Q_OS_UNIX)
        // The local 8-bit encoding is UTF-8 here; the body is encoded
        // straight into a frame of its final size, so a large job costs its
        // own size once.
        const qsizetype headBytes = zr::utf8SizeWithoutSurrogates(head);
        const qsizetype payloadBytes = zr::utf8SizeWithoutSurrogates(payload);
        if (headBytes >= 0 && payloadBytes >= 0) {
            frame = frameOfSize(frameLength(headBytes + payloadBytes));
            body = writeHead(frame);
            QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            char *end = encoder.appendToBuffer(body, head);
            end = encoder.appendToBuffer(end, payload);
            *end = zr::FrameEnd;
        }
#endif
        if (frame.isEmpty()) {
            const QByteArray encoded = head.toLocal8Bit() + payload.toLocal8Bit();
            frame = frameOfSize(frameLength(encoded.size()));
            body = writeHead(frame);
            std::memcpy(body, encoded.constData(), size_t(encoded.size()));
            frame.back() = zr::FrameEnd;
        }
        // Only STX and ETX themselves encode to the bytes 0x02 and 0x03.
        const qsizetype bodyAt = body - frame.constData();
        delimiterAt = zr::delimiterIn(body, frame.size() - 1 - bodyAt);
    }

    if (delimiterAt >= 0) {
        // The cutter would end the frame at that byte and take the rest as
        // frames of their own: nothing is framed, so nothing is sent.
        qCDebug(lcZRDevice) << "ZRDeviceProperty::pack" << m_label << m_type << "get" << m_get
                            << "set" << m_set << "STX or ETX at byte" << delimiterAt << "of the"
                            << word << "body, not framed";
        return {};
    }
    return frame;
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
