#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace sim {

// STX, total length in decimal, ";", word, ";", payload, ETX. The length
// field counts the whole frame, its own digits included.
QByteArray frame(QByteArrayView word, QByteArrayView payload);

// A frame in readable form: control bytes shown as <STX>, <ETX>, <0x..>, and
// long payloads cut with their size noted.
QString readable(QByteArrayView bytes, qsizetype limit = 160);

// One frame cut from the stream: its command word and payload (the bytes
// between the second ";" and the ETX).
struct Frame
{
    QByteArray word;
    QByteArray payload;
    QByteArray raw;
};

// Cuts frames out of a byte stream in time linear in the stream: each byte is
// scanned once for ETX however the stream is chunked, and a frame's last STX
// is searched once, backwards from its ETX. Bytes before a frame's last STX,
// and a chunk ending in ETX without any STX, are dropped.
class FrameReader
{
public:
    explicit FrameReader(qsizetype cap = qsizetype(256) * 1024 * 1024) : m_cap(cap) {}

    // Appends bytes and returns the frames they complete, in order.
    QList<Frame> feed(QByteArrayView bytes);
    qsizetype buffered() const { return m_buffer.size(); }
    void clear();

private:
    QByteArray m_buffer;
    qsizetype m_scanned = 0;
    qsizetype m_cap;
};

} // namespace sim
