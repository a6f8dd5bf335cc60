#pragma once

#include "OutgoingText.h"
#include "UsbBackend.h"

class QSocketNotifier;

namespace zrusb {

// A cutter that shows up as a device node: a serial/CDC tty (ttyACM, ttyUSB,
// or a pseudo-terminal slave in tests) or a plain character device such as a
// printer-class node. Read and written without blocking, watched by socket
// notifiers in the owner's thread.
class NodeBackend : public UsbBackend
{
    Q_OBJECT
public:
    explicit NodeBackend(const QString &path, QObject *parent = nullptr);
    ~NodeBackend() override;

    void open() override;
    void send(const QString &text) override;
    void shutdown() override;

private:
    bool openNode();
    void close();
    void readAvailable();
    void writePending();
    // Ends the link after a failed read or write, from the event loop: 0 when
    // the device went away, 2 then 0 for any other error.
    void fail(const char *operation, int error);

    QString m_path;
    int m_fd = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    OutgoingText m_outgoing;
    // The encoded chunk being written, from m_chunkOffset on.
    QByteArray m_chunk;
    qsizetype m_chunkOffset = 0;
    bool m_failed = false;
};

} // namespace zrusb
