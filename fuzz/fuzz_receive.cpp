// The cutter's byte stream into a model driver's receive path: reassembly,
// the model's and the common reply handler, progress decoding.
//
// The input is the stream. It is fed twice, to two fresh drivers: in one read,
// and in chunks whose sizes follow from the input itself. Reassembly must not
// depend on where reads split the stream, so both drivers must end with the
// same records and the same messages. Input starting with 0xFF is fed over
// and over, without its ETX bytes, until it passes the receive-buffer cap;
// a reply after that must still be read.
#include <QByteArray>
#include <QObject>

#include <cstdint>

#include "FuzzSupport.h"

namespace {

struct Feed
{
    ZRCommonInterface *driver = zrfuzz::newDriver();
    QList<QPair<int, QString>> messages;

    Feed()
    {
        QObject::connect(driver, &ZRDeviceInterface::message, driver,
                         [this](ZRDeviceInterface::ZRDeviceMessage kind, const QString &text) {
                             messages.append({int(kind), text});
                         });
    }
    ~Feed() { delete driver; }

    void read(const QByteArray &bytes)
    {
        driver->slot_usb_read(bytes);
        const QByteArray &rest = driver->receive_buffer();
        // Everything up to the last ETX has been cut and handled.
        if (rest.contains('\x03'))
            zrfuzz::fail("ETX left in the receive buffer");
        if (rest.size() > ZRCommonInterface::ReceiveBufferCap)
            zrfuzz::fail("receive buffer above its cap", QString::number(rest.size()));
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zrfuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray stream(reinterpret_cast<const char *>(data), qsizetype(size));

    if (!stream.isEmpty() && quint8(stream.front()) == 0xFF) {
        // A runaway device: the rest of the input without its ETX bytes,
        // over and over, in a few large reads past the cap.
        QByteArray unit = stream.mid(1);
        unit.replace('\x03', "");
        if (unit.isEmpty())
            return 0;
        const qsizetype reads = 4;
        const qsizetype perRead = ZRCommonInterface::ReceiveBufferCap / 2 + 4096;
        QByteArray block;
        while (block.size() < perRead)
            block += unit;
        Feed flood;
        for (qsizetype i = 0; i < reads; ++i)
            flood.read(block);
        // The link must still work after the flood: a whole reply is read.
        if (ZRDeviceProperty *heartbeat = flood.driver->property_ptr("HEARTBEAT")) {
            flood.read(QByteArray("\x02" "17;CCMD;1010,7;" "\x03"));
            if (heartbeat->value().toInt() != 7)
                zrfuzz::fail("a reply after the flood was lost");
        }
        return 0;
    }

    Feed whole;
    Feed chunked;
    // Rows that hold their creation time differ from the start.
    const auto startA = zrfuzz::snapshot(whole.driver);
    const auto startB = zrfuzz::snapshot(chunked.driver);
    whole.read(stream);

    quint64 state = quint64(size) * 0x100000001B3ull;
    for (size_t i = 0; i < size; ++i)
        state = (state ^ data[i]) * 0x100000001B3ull;
    qsizetype at = 0;
    while (at < stream.size()) {
        const quint64 r = zrfuzz::nextRandom(state);
        // Mostly short reads, sometimes single bytes, sometimes long ones.
        const qsizetype n = (r & 3) == 0 ? 1 : qsizetype(1 + (r >> 8) % ((r & 4) ? 257 : 17));
        chunked.read(stream.mid(at, n));
        at += n;
    }

    const auto a = zrfuzz::snapshot(whole.driver);
    const auto b = zrfuzz::snapshot(chunked.driver);
    if (a.size() != b.size())
        zrfuzz::fail("split reads registered other records");
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (i < startA.size() && !zrfuzz::sameValue(startA.at(i).second, startB.at(i).second))
            continue;
        if (a.at(i).first != b.at(i).first || !zrfuzz::sameValue(a.at(i).second, b.at(i).second))
            zrfuzz::fail("split reads changed a record", QString::fromLatin1(a.at(i).first));
    }
    if (whole.messages != chunked.messages)
        zrfuzz::fail("split reads changed the messages");
    return 0;
}
