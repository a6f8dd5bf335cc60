/*
 * Carries raw bytes between the simulator and one host, over an accepted TCP socket or a
 * pseudo-terminal. Both kinds emit received for input and closed when the link ends. TCP leaves
 * buffering to the socket, while the pty uses a non-blocking master descriptor with notifiers and
 * keeps unsent bytes itself.
 */
#include "SimTransport.h"

#include <QSocketNotifier>
#include <QTcpSocket>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

TcpTransport::TcpTransport(QTcpSocket *socket, QObject *parent)
    : Transport(parent), m_socket(socket)
{
    m_socket->setParent(this);
    // Pieces of a split frame should leave as separate segments.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Stored now because the socket forgets its peer once disconnected, and the name is still
    // logged then.
    m_name = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { emit received(m_socket->readAll()); });
    connect(m_socket, &QTcpSocket::disconnected, this, &Transport::closed);
}

void TcpTransport::write(const QByteArray &bytes)
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(bytes);
}

void TcpTransport::close()
{
    // Aborting an unconnected socket emits no disconnected signal, so closed is emitted here;
    // otherwise the session would never be released.
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        emit closed();
        return;
    }
    m_socket->abort();
}

PtyTransport::PtyTransport(QObject *parent) : Transport(parent) {}

PtyTransport::~PtyTransport()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyTransport::open()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        // Read before the descriptor is closed, since that call may change errno.
        m_error = QString::fromLocal8Bit(::strerror(errno));
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        m_error = QString::fromLocal8Bit(::strerror(errno));
        ::close(m_master);
        m_master = -1;
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);

    // Raw mode on the slave: the frames' STX/ETX and every other byte pass
    // unchanged, and nothing is echoed back to the cutter.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // This descriptor stays open until close(), so a driver can close and reopen the path without
    // the master seeing a hangup.
    if (m_slave >= 0) {
        struct termios mode {};
        if (::tcgetattr(m_slave, &mode) == 0) {
            ::cfmakeraw(&mode);
            ::tcsetattr(m_slave, TCSANOW, &mode);
        }
    }

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readAvailable(); });
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    // Enabled only while bytes are waiting; a writable master would otherwise trigger it
    // continuously.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writePending(); });
    return true;
}

void PtyTransport::readAvailable()
{
    char chunk[65536];
    // Tested on each pass because a slot connected to received may close the transport.
    while (m_master >= 0) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            emit received(QByteArray(chunk, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN, or EIO when no slave is open; with our own slave descriptor
        // the latter happens only after close().
        return;
    }
}

void PtyTransport::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return;
    // Sent bytes are removed only once they fill half the buffer, which limits copying: with 600
    // of 1000 sent, 400 are moved to the front.
    if (m_pendingOffset > 0 && m_pendingOffset >= m_pending.size() / 2) {
        m_pending.remove(0, m_pendingOffset);
        m_pendingOffset = 0;
    }
    m_pending += bytes;
    writePending();
}

void PtyTransport::writePending()
{
    while (m_master >= 0 && m_pendingOffset < m_pending.size()) {
        const ssize_t n = ::write(m_master, m_pending.constData() + m_pendingOffset,
                                  size_t(m_pending.size() - m_pendingOffset));
        if (n > 0) {
            m_pendingOffset += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Full: the slave's reader has not caught up yet.
        m_writeNotifier->setEnabled(true);
        return;
    }
    m_pending.clear();
    m_pendingOffset = 0;
    // The notifier is null once close() has run.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void PtyTransport::close()
{
    // A repeated call ends here, so closed is not emitted twice.
    if (m_master < 0)
        return;
    // Disabled before the descriptor is closed, so that they do not watch a number the system may
    // reuse. Deletion is deferred because the call may come from within a notifier's own signal.
    for (QSocketNotifier *notifier : {m_readNotifier, m_writeNotifier}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    m_readNotifier = m_writeNotifier = nullptr;
    // Closing the master hangs up the slave: the driver's reads fail with EIO.
    ::close(m_master);
    m_master = -1;
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
    m_pending.clear();
    m_pendingOffset = 0;
    // Emitted last, when the state is already reset, because the simulator's handler schedules
    // this object for deletion.
    emit closed();
}

} // namespace sim
