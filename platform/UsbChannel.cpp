// The USB link on Linux: the cutter shows up as a device node, either a
// serial/CDC tty (ttyACM, ttyUSB, or a pseudo-terminal slave in tests) or a
// plain character device (a printer-class node such as /dev/usb/lp0). Both are
// read and written without blocking and watched by socket notifiers.
#include "UsbChannel.h"

#include "Utf8Text.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcUsbChannel, "zr.usbchannel")

class UsbChannelPrivate
{
public:
    explicit UsbChannelPrivate(UsbChannel *channel) : q(channel) {}
    ~UsbChannelPrivate() { close(); }

    bool open(const QString &path);
    void close();
    void readAvailable();
    void writePending();
    // Ends the link after a failed read or write: 0 when the device went away,
    // 2 for any other error.
    void fail(const char *operation, int error);

    UsbChannel *q;
    QString path;
    int fd = -1;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    // Bytes the device has not taken yet; written from pendingOffset on, so
    // that a large job is not shifted after every partial write.
    QByteArray pending;
    qsizetype pendingOffset = 0;
};

static bool deviceWentAway(int error)
{
    // EIO: a pty whose master closed, or a tty whose USB device was unplugged.
    return error == EIO || error == ENODEV || error == ENXIO || error == EPIPE;
}

bool UsbChannelPrivate::open(const QString &devicePath)
{
    path = devicePath;
    const QByteArray native = path.toLocal8Bit();
    fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qCDebug(lcUsbChannel) << "cannot open" << path << ::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        qCDebug(lcUsbChannel) << "not a character device" << path;
        ::close(fd);
        fd = -1;
        return false;
    }
    if (::isatty(fd)) {
        // A tty must pass every byte unchanged: no echo, no line editing, no
        // translation of CR/LF, and STX/ETX are not control characters to it.
        struct termios mode {};
        if (::tcgetattr(fd, &mode) != 0) {
            qCDebug(lcUsbChannel) << "cannot read the terminal mode of" << path << ::strerror(errno);
            ::close(fd);
            fd = -1;
            return false;
        }
        ::cfmakeraw(&mode);
        mode.c_cflag |= CLOCAL | CREAD;
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &mode) != 0) {
            qCDebug(lcUsbChannel) << "cannot set raw mode on" << path << ::strerror(errno);
            ::close(fd);
            fd = -1;
            return false;
        }
        // A new link starts without what the device sent before anyone listened.
        ::tcflush(fd, TCIFLUSH);
    }

    readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, q);
    readNotifier->setEnabled(false);
    QObject::connect(readNotifier, &QSocketNotifier::activated, q, [this] { readAvailable(); });
    writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, q);
    writeNotifier->setEnabled(false);
    QObject::connect(writeNotifier, &QSocketNotifier::activated, q, [this] { writePending(); });
    return true;
}

void UsbChannelPrivate::close()
{
    // close() may run inside a notifier's own activation: the notifiers are
    // switched off now and deleted once control is back in the event loop.
    for (QSocketNotifier *notifier : {readNotifier, writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    readNotifier = nullptr;
    writeNotifier = nullptr;
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    pending.clear();
    pendingOffset = 0;
}

void UsbChannelPrivate::readAvailable()
{
    const QPointer<UsbChannel> alive(q);
    char chunk[65536];
    while (fd >= 0) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            emit q->readData(QByteArray(chunk, n));
            if (!alive)
                return;
            continue;
        }
        if (n == 0) {
            qCDebug(lcUsbChannel) << "end of file on" << path;
            close();
            emit q->statusChanged(0);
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

void UsbChannelPrivate::writePending()
{
    const QPointer<UsbChannel> alive(q);
    while (fd >= 0 && pendingOffset < pending.size()) {
        const ssize_t n = ::write(fd, pending.constData() + pendingOffset,
                                  size_t(pending.size() - pendingOffset));
        if (n > 0) {
            const QByteArray written = pending.mid(pendingOffset, n);
            pendingOffset += n;
            emit q->writeData(written);
            if (!alive)
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writeNotifier->setEnabled(true);
            return;
        }
        fail("write", n < 0 ? errno : EIO);
        return;
    }
    if (fd < 0)
        return;
    pending.clear();
    pendingOffset = 0;
    writeNotifier->setEnabled(false);
}

void UsbChannelPrivate::fail(const char *operation, int error)
{
    qCDebug(lcUsbChannel) << operation << "failed on" << path << ::strerror(error);
    close();
    if (deviceWentAway(error)) {
        emit q->statusChanged(0);
        return;
    }
    // The device is closed after the error, so the link is down as well: a
    // host can name another path and connect again.
    emit q->statusChanged(2);
    emit q->statusChanged(0);
}

UsbChannel::UsbChannel(QObject *parent)
    : QObject(parent), d(new UsbChannelPrivate(this))
{
}

UsbChannel::~UsbChannel()
{
    delete d;
}

void UsbChannel::usbConnect(QString path, ConnectionMode, bool)
{
    // Every open is non-blocking and event-driven; the mode and flag select
    // nothing else on this platform.
    d->close();
    const bool opened = d->open(path);
    // The outcome is reported from the event loop, so that the caller has
    // returned before it hears of it, whether the open worked or not.
    QMetaObject::invokeMethod(this, [this, opened] {
        if (!opened) {
            // Nothing is open after a failed open: error, then down, so that
            // the host may correct the path and connect again.
            emit statusChanged(2);
            emit statusChanged(0);
            return;
        }
        if (d->fd < 0)
            return;
        d->readNotifier->setEnabled(true);
        emit statusChanged(1);
    }, Qt::QueuedConnection);
}

void UsbChannel::send(QString text)
{
    if (d->fd < 0) {
        qCDebug(lcUsbChannel) << "send without an open device, dropped" << text.size() << "characters";
        return;
    }
    const bool idle = d->pendingOffset >= d->pending.size();
    if (idle) {
        d->pending.clear();
        zr::appendUtf8(d->pending, text);
        d->pendingOffset = 0;
    } else {
        // Compact once the written part outweighs what is left.
        if (d->pendingOffset > d->pending.size() / 2) {
            d->pending.remove(0, d->pendingOffset);
            d->pendingOffset = 0;
        }
        zr::appendUtf8(d->pending, text);
    }
    if (idle)
        d->writePending();
}
