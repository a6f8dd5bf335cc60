// Frame reassembly and reply dispatch.
#include "ZRCommonInterface.h"
#include "ZRDeviceLog.h"
#include "ZRDriverScope.h"

#include <QByteArrayView>
#include <QDebug>
#include <QEvent>

#include "FrameText.h"
#include "ZRDeviceProperty.h"

void ZRCommonInterface::decode_buffer()
{
    if (m_decoding)
        return;
    m_decoding = true;
    const ZRDriverScope scope(this);
    quint32 generation = m_linkGeneration;

    // One pass: every complete frame is cut by position and handled before
    // the next is looked for; the consumed bytes go in one removal at the end,
    // so a burst of n frames costs time linear in n.
    qsizetype consumed = 0;
    for (;;) {
        const qsizetype etx = m_buffer.indexOf(zr::FrameEnd, qMax(consumed, m_scannedWithoutEtx));
        if (etx < 0)
            break;
        const QByteArrayView chunk(m_buffer.constData() + consumed, etx + 1 - consumed);
        consumed = etx + 1;
        // Bytes before the chunk's last STX are the rest of a broken frame or noise.
        const qsizetype stx = chunk.lastIndexOf(zr::FrameStart);
        if (stx < 0)
            continue;
        decode_cmd(QString::fromUtf8(chunk.sliced(stx)));
        if (!scope)
            return;
        // A handler took the link down (and with it the buffer): what is in
        // the buffer now came later and is cut from its start.
        if (generation != m_linkGeneration) {
            generation = m_linkGeneration;
            consumed = 0;
        }
    }
    m_buffer.remove(0, consumed);

    // What is left holds no ETX. A cutter's replies are short, so a remainder
    // this long is a runaway: only a frame start near its end is worth keeping.
    if (m_buffer.size() > ReceiveBufferCap) {
        const qsizetype before = m_buffer.size();
        const qsizetype stx = m_buffer.lastIndexOf(zr::FrameStart);
        if (stx >= 0 && before - stx <= ReceiveBufferCap)
            m_buffer.remove(0, stx);
        else
            m_buffer.clear();
        qCDebug(lcZRDevice) << "ZRCommonInterface::decode_buffer" << "discarded" << before - m_buffer.size()
                 << "bytes without ETX beyond" << ReceiveBufferCap;
    }
    m_scannedWithoutEtx = m_buffer.size();
    m_decoding = false;
}

void ZRCommonInterface::decode_cmd(QString segment, QString &word, int &code, QString &value)
{
    const QByteArray bytes = segment.toLatin1();
    const qsizetype colon = bytes.lastIndexOf(':');
    qsizetype wordEnd = 0;
    while (wordEnd < bytes.size() && bytes.at(wordEnd) >= 'A' && bytes.at(wordEnd) <= 'Z')
        ++wordEnd;
    // The word run stops at the latest at the colon, which is no capital letter.
    const QByteArray codeBytes = colon < 0 ? bytes.mid(wordEnd) : bytes.mid(wordEnd, colon - wordEnd);
    word = QString::fromUtf8(bytes.left(wordEnd));
    code = codeBytes.toInt(nullptr, 10);
    value = QString::fromUtf8(colon < 0 ? bytes : bytes.mid(colon + 1));
}

void ZRCommonInterface::decode_cmd(QString frame)
{
    const QStringList parts = frame.split(QLatin1Char(';'));
    if (parts.size() < 3)
        return;

    ZRDeviceCMDType kind = UnCMD;
    if (parts.at(1) == QLatin1String("CMD"))
        kind = CMD;
    else if (parts.at(1) == QLatin1String("CCMD"))
        kind = CCMD;
    else
        return;

    int code = 0;
    QList<QString> values;
    if (kind == CMD) {
        if (parts.size() < 4)
            return;
        // Segments lie between the command word and the part that holds the ETX.
        for (qsizetype i = 2; i < parts.size() - 1; ++i) {
            QString word;
            QString value;
            int segmentCode = 0;
            decode_cmd(parts.at(i), word, segmentCode, value);
            if (i == 2)
                code = segmentCode;
            values.append(value);
        }
    } else {
        const QStringList fields = parts.at(2).split(QLatin1Char(','));
        code = fields.at(0).toInt(nullptr, 10);
        switch (code) {
        case 11:
        case 55:
            qCDebug(lcZRDevice) << "ZRCommonInterface::decode_cmd" << fields << fields.last();
            emit message(Qrcode, fields.last());
            return;
        case 66:
            // A progress report is passed on only when it differs from the last one.
            if (frame == m_lastTask)
                return;
            m_lastTask = frame;
            decode_task(parts.at(2));
            return;
        case 30:
            qCDebug(lcZRDevice) << "ZRCommonInterface::decode_cmd" << frame;
            break;
        default:
            break;
        }
        if (fields.size() < 2 || fields.at(1).toInt(nullptr, 10) != 0)
            return;
        values = fields.mid(2);
    }

    // Job control (125) and cut quality (27) share codes across the command
    // sets, so their replies say nothing about a record.
    if (values.isEmpty() || code == 27 || code == 125)
        return;

    ZRDeviceProperty *record = record_for_reply(kind, code);
    if (!record)
        return;
    const QList<QString> params = record->param();
    if (params.isEmpty() || (values.size() == params.size() + 1 && values.last() != QLatin1String("0"))) {
        record->set_decode(values);
        emit record->replied();
    }
}

static quint64 replyKey(ZRDeviceInterface::ZRDeviceCMDType kind, int code)
{
    return (quint64(quint32(kind)) << 32) | quint32(code);
}

ZRDeviceProperty *ZRCommonInterface::record_for_reply(ZRDeviceCMDType kind, int code)
{
    // A record initialised again with other codes changes no property of
    // the driver; the records' count of initialisations tells.
    const quint64 inits = ZRDeviceProperty::init_count();
    if (m_replyIndexStale || inits != m_replyIndexInits) {
        // One walk in key order; the first record to claim a kind and code
        // keeps it, as the walk of every reply would find it.
        m_replyIndex.clear();
        m_replyIndexInits = inits;
        const QList<QByteArray> keys = dynamicPropertyNames();
        for (const QByteArray &key : keys) {
            // The host may keep dynamic properties of its own among the records.
            ZRDeviceProperty *record = property_ptr(key.constData());
            if (!record)
                continue;
            for (int claimed : {record->get_cmd_int(), record->set_cmd_int()}) {
                const quint64 key = replyKey(record->cmd_type(), claimed);
                if (!m_replyIndex.contains(key))
                    m_replyIndex.insert(key, record);
            }
        }
        m_replyIndexStale = false;
    }
    return m_replyIndex.value(replyKey(kind, code), nullptr);
}

bool ZRCommonInterface::event(QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange)
        m_replyIndexStale = true;
    return ZRDeviceInterface::event(event);
}
