/*
 * Builds, prints and parses the frames exchanged over a link. FrameReader keeps incomplete input
 * between calls and returns a frame for each ETX that has an STX before it. Parsing relies on
 * these two bytes alone and does not compare the length field with the actual size.
 */
#include "SimFraming.h"

namespace sim {

namespace {
constexpr char Stx = '\x02';
constexpr char Etx = '\x03';

int digits(qsizetype n)
{
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}
} // namespace

QByteArray frame(QByteArrayView word, QByteArrayView payload)
{
    const qsizetype body = word.size() + 1 + payload.size();
    // The 3 stands for STX, the first ";" and ETX. Counting digits twice handles the carry: a
    // 95-byte body gives 98, two digits make that 100, which needs three, so the total is 101.
    const qsizetype total = body + 3 + digits(body + 3 + digits(body + 3));
    QByteArray out;
    out.reserve(total);
    out += Stx;
    out += QByteArray::number(total);
    out += ';';
    out += word;
    out += ';';
    out += payload;
    out += Etx;
    return out;
}

QString readable(QByteArrayView bytes, qsizetype limit)
{
    QString text;
    const qsizetype shown = qMin(bytes.size(), limit);
    for (qsizetype i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x02)
            text += QLatin1String("<STX>");
        else if (c == 0x03)
            text += QLatin1String("<ETX>");
        else if (c < 0x20 || c == 0x7F)
            text += QStringLiteral("<0x%1>").arg(c, 2, 16, QLatin1Char('0'));
        else
            text += QLatin1Char(char(c));
    }
    if (shown < bytes.size()) {
        text += QStringLiteral("... (%1 bytes)").arg(bytes.size());
        if (bytes.back() == Etx)
            text += QLatin1String("<ETX>");
    }
    return text;
}

QList<Frame> FrameReader::feed(QByteArrayView bytes)
{
    m_buffer.append(bytes.data(), bytes.size());
    QList<Frame> frames;
    qsizetype start = 0;
    for (;;) {
        const qsizetype etx = m_buffer.indexOf(Etx, m_scanned);
        if (etx < 0) {
            m_scanned = m_buffer.size();
            break;
        }
        m_scanned = etx + 1;
        const QByteArrayView chunk(m_buffer.constData() + start, etx + 1 - start);
        start = etx + 1;
        const qsizetype stx = chunk.lastIndexOf(Stx);
        if (stx < 0)
            continue;
        const QByteArrayView raw = chunk.sliced(stx);
        // Length field, word, payload: the payload runs from after the second ";".
        const qsizetype first = raw.indexOf(';');
        const qsizetype second = first < 0 ? -1 : raw.indexOf(';', first + 1);
        Frame f;
        f.raw = raw.toByteArray();
        if (first > 0 && second > first) {
            f.word = raw.sliced(first + 1, second - first - 1).toByteArray();
            // The 2 leaves out the second ";" and the ETX: in a 9-byte frame with that ";" at
            // index 6, one payload byte remains.
            f.payload = raw.sliced(second + 1, raw.size() - second - 2).toByteArray();
        }
        frames.append(std::move(f));
    }
    // Trimmed only after the loop, because start and the views refer to positions in the buffer.
    m_buffer.remove(0, start);
    m_scanned -= start;
    if (m_buffer.size() > m_cap) {
        // Over the cap, only an unfinished frame that itself fits is kept; otherwise all buffered
        // bytes go.
        const qsizetype stx = m_buffer.lastIndexOf(Stx);
        if (stx >= 0 && m_buffer.size() - stx <= m_cap) {
            m_buffer.remove(0, stx);
            m_scanned = m_buffer.size();
        } else {
            clear();
        }
    }
    return frames;
}

void FrameReader::clear()
{
    m_buffer.clear();
    m_scanned = 0;
}

} // namespace sim
