#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

namespace zrusb {

// Frames waiting to be written, kept as the text the caller handed over: the
// queued strings are the only copy of a job the channel holds. Each write
// takes the next chunk and encodes just that chunk to UTF-8, in order, never
// splitting a surrogate pair.
class OutgoingText
{
public:
    void append(const QString &text)
    {
        if (!text.isEmpty())
            m_frames.append(text);
    }
    bool isEmpty() const { return m_frames.isEmpty(); }
    void clear()
    {
        m_frames.clear();
        m_offset = 0;
    }
    // Characters not yet taken.
    qsizetype pendingUnits() const
    {
        qsizetype units = -m_offset;
        for (const QString &frame : m_frames)
            units += frame.size();
        return units;
    }

    // Encodes and removes up to maxUnits UTF-16 units from the front, across
    // frame boundaries. Empty when nothing is queued.
    QByteArray takeChunk(qsizetype maxUnits)
    {
        QByteArray chunk;
        while (!m_frames.isEmpty() && maxUnits > 0) {
            const QString &frame = m_frames.first();
            qsizetype take = qMin(maxUnits, frame.size() - m_offset);
            // A high surrogate at the end of the piece travels with its low half.
            if (take < frame.size() - m_offset && take > 0
                && QChar::isHighSurrogate(frame.at(m_offset + take - 1).unicode()))
                take = take > 1 ? take - 1 : take + 1;
            chunk += QStringView(frame).mid(m_offset, take).toUtf8();
            m_offset += take;
            maxUnits -= take;
            if (m_offset >= frame.size()) {
                m_frames.removeFirst();
                m_offset = 0;
            }
        }
        return chunk;
    }

private:
    QList<QString> m_frames;
    qsizetype m_offset = 0;
};

} // namespace zrusb
