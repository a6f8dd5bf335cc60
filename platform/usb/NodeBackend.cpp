#include "NodeBackend.h"

#include "UsbLog.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zrusb {

static bool deviceWentAway(int error)
{
    // EIO: a pty whose master closed, or a tty whose USB device was unplugged.
    return error == EIO || error == ENODEV || error == ENXIO || error == EPIPE;
}

NodeBackend::NodeBackend(const QString &path, QObject *parent)
    : UsbBackend(parent), m_path(path)
{
}

NodeBackend::~NodeBackend()
{
    close();
}

void NodeBackend::open()
{
    const bool opened = openNode();
    // The outcome is reported from the event loop, so that the caller has
    // returned before it hears of it, whether the open worked or not.
    QMetaObject::invokeMethod(this, [this, opened] {
        if (!opened) {
            // Nothing is open after a failed open.
            reportFailure();
            return;
        }
        if (m_fd < 0)
            return;
        m_readNotifier->setEnabled(true);
        emit status(1);
    }, Qt::QueuedConnection);
}

bool NodeBackend::openNode()
{
    const QByteArray native = m_path.toLocal8Bit();
    m_fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        qCDebug(lcUsbChannel) << "UsbChannel::usbConnect" << "cannot open" << m_path << ::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        qCDebug(lcUsbChannel) << "UsbChannel::usbConnect" << "not a character device" << m_path;
        close();
        return false;
    }
    if (::isatty(m_fd)) {
        // A tty must pass every byte unchanged: no echo, no line editing, no
        // translation of CR/LF, and STX/ETX are not control characters to it.
        struct termios mode {};
        if (::tcgetattr(m_fd, &mode) != 0) {
            qCDebug(lcUsbChannel) << "UsbChannel::usbConnect" << "cannot read the terminal mode of" << m_path
                                  << ::strerror(errno);
            close();
            return false;
        }
        ::cfmakeraw(&mode);
        mode.c_cflag |= CLOCAL | CREAD;
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        if (::tcsetattr(m_fd, TCSANOW, &mode) != 0) {
            qCDebug(lcUsbChannel) << "UsbChannel::usbConnect" << "cannot set raw mode on" << m_path << ::strerror(errno);
            close();
            return false;
        }
        // A new link starts without what the device sent before anyone listened.
        ::tcflush(m_fd, TCIFLUSH);
    }

    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &NodeBackend::readAvailable);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &NodeBackend::writePending);
    return true;
}

void NodeBackend::close()
{
    // close() may run inside a notifier's own activation: the notifiers are
    // switched off now and deleted once control is back in the event loop.
    for (QSocketNotifier *notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_outgoing.clear();
    m_chunk.clear();
    m_chunkOffset = 0;
}

void NodeBackend::shutdown()
{
    close();
    m_failed = true;
}

void NodeBackend::readAvailable()
{
    // One budget per notification: a device that never stops sending (a
    // flooding cutter, /dev/zero) gets its next turn after everything else
    // the event loop has to do. The notifier fires again while bytes wait.
    const QPointer<NodeBackend> alive(this);
    qsizetype budget = ReadBudget;
    char chunk[16384];
    while (m_fd >= 0 && budget > 0) {
        const ssize_t n = ::read(m_fd, chunk, size_t(qMin<qsizetype>(budget, sizeof chunk)));
        if (n > 0) {
            budget -= n;
            emit received(QByteArray(chunk, n));
            if (!alive)
                return;
            continue;
        }
        if (n == 0) {
            qCDebug(lcUsbChannel) << "UsbChannel::readData" << "end of file on" << m_path;
            close();
            emit status(0);
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        fail("read", errno);
        return;
    }
}

void NodeBackend::send(const QString &text)
{
    if (m_fd < 0 || m_failed) {
        qCDebug(lcUsbChannel) << "UsbChannel::send" << "no open device, dropped" << text.size() << "characters";
        return;
    }
    m_outgoing.append(text);
    // Written from the event loop once the device takes bytes: nothing is
    // written, signalled or reported from inside send.
    m_writeNotifier->setEnabled(true);
}

void NodeBackend::writePending()
{
    const QPointer<NodeBackend> alive(this);
    while (m_fd >= 0) {
        if (m_chunkOffset >= m_chunk.size()) {
            m_chunk = m_outgoing.takeChunk(WriteChunkUnits);
            m_chunkOffset = 0;
            if (m_chunk.isEmpty())
                break;
        }
        const ssize_t n = ::write(m_fd, m_chunk.constData() + m_chunkOffset, size_t(m_chunk.size() - m_chunkOffset));
        if (n > 0) {
            const QByteArray written = m_chunkOffset == 0 && n == m_chunk.size()
                                         ? m_chunk : m_chunk.mid(m_chunkOffset, n);
            m_chunkOffset += n;
            emit this->written(written);
            if (!alive)
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;  // the notifier stays on and fires when there is room
        fail("write", n < 0 ? errno : EIO);
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void NodeBackend::fail(const char *operation, int error)
{
    const char *function = qstrcmp(operation, "read") == 0 ? "UsbChannel::readData" : "UsbChannel::send";
    qCDebug(lcUsbChannel) << function << operation << "failed on" << m_path << ::strerror(error);
    close();
    m_failed = true;
    const bool gone = deviceWentAway(error);
    QMetaObject::invokeMethod(this, [this, gone] {
        if (gone) {
            emit status(0);
            return;
        }
        // The device is closed after the error, so the link is down as well.
        reportFailure();
    }, Qt::QueuedConnection);
}

} // namespace zrusb
