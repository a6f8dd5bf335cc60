// The cutter's byte stream over a real link into a connected driver: loopback
// TCP through the driver's own connect_tcp, or a pseudo-terminal that the
// driver opens as a USB device node through UsbChannel. A peer thread plays
// the cutter with plain POSIX writes; the driver's thread runs its event loop.
//
// Input: four header bytes, then the stream.
//   byte 0  bit 0     the link: 0 TCP, 1 pseudo-terminal
//           bits 1-2  chunk sizes up to 16, 256 or 4096 bytes, or the whole stream
//           bit 3     pauses of 1 to 3 ms after some chunks
//           bits 4-6  5: a flood follows the stream, the stream over and over
//                     until the driver's event loop has turned (on a
//                     pseudo-terminal: turned while the link was full), and for
//                     a stream without ETX at least 1.25 MiB, past the
//                     receive-buffer cap; any other value: no flood
//           bit 7     the host answers every notification with a frame (sendCMD)
//   byte 1  0 the driver lives to the end; 1-127 the host deletes it inside its
//           notification number byte1 - 1; 128-255 between chunks, after chunk
//           number byte1 & 127
//   byte 2  seed of the chunk sizes and pauses
//   byte 3  bits 0-1  the driver first writes a frame of 0, 4 KiB, 64 KiB or
//                     512 KiB, which the peer never reads
//           bit 2     at the end the peer hangs up (else bit 3: the host calls
//                     disconnect_device) before the driver is deleted
// After the stream the peer sends an end frame, a QR-code reply whose message
// tells the harness that every byte is through.
//
// Checks:
//   - the event loop keeps running: a timer in the driver's thread ticks, and
//     the peer waits for a tick after every chunk; while flooding it does not
//     wait, but 2 MiB written into a full pseudo-terminal (32 MiB into TCP,
//     whose buffers hold megabytes) without a tick means the loop is held: a
//     channel reading at most its budget per notification never lets that
//     happen. Volumes, not times: nothing depends on the machine's speed;
//     20 s without progress (far beyond any run) fails as a stuck link;
//   - the receive buffer stays within ReceiveBufferCap at every tick;
//   - the notifications (replied, retStatus and valueChanged of each record,
//     messages) are exactly those of a second, unconnected driver that reads
//     every byte the peer wrote in one slot_usb_read: every frame decoded once,
//     in order. A driver deleted early has given a prefix of them (exactly one
//     more than its number when deleted inside a notification), and a hang-up
//     or a disconnect adds exactly one "DISCONNECTED." message;
//   - nothing reaches the host from a deleted driver, and the peer sees the
//     link closed. AddressSanitizer sees whatever of it still runs.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "FuzzSupport.h"
#include "ZRDeviceTexts.h"

namespace {

using Driver = ZRCommonInterface;

constexpr qint64 StarvedAfter = 32ll << 20;
// Far beyond any run; reaching it means the link is stuck.
constexpr int StuckMs = 20000;
const QString EndText = QStringLiteral("zr-fuzz-link-end");

// The first n bytes of the stream repeated without end.
QByteArray repeated(const QByteArray &stream, qint64 n)
{
    QByteArray bytes;
    while (!stream.isEmpty() && bytes.size() + stream.size() <= n)
        bytes += stream;
    return bytes + stream.left(n - bytes.size());
}

QString messageEvent(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text)
{
    return QStringLiteral("message %1 %2").arg(int(kind)).arg(text);
}

QString endEvent()
{
    static const QString event = messageEvent(ZRDeviceInterface::Qrcode, EndText);
    return event;
}

QString downEvent(bool pty)
{
    return messageEvent(ZRDeviceInterface::DevStatus,
                        pty ? QString(ZRDeviceTexts::UsbDisconnected) : QString(ZRDeviceTexts::TcpDisconnected));
}

// What a host hears from a driver, in order.
struct Recording
{
    QList<QString> events;
    qsizetype ends = 0;            // end messages among them
    qsizetype disconnected = 0;    // the link's down messages among them
    std::function<void()> after;   // runs after each event is recorded

    void add(const QString &event)
    {
        events.append(event);
        ends += event == endEvent();
        disconnected += event == downEvent(true) || event == downEvent(false);
        if (after)
            after();
    }
    void attach(Driver *driver, QObject *context)
    {
        QObject::connect(driver, &ZRDeviceInterface::message, context,
                         [this](ZRDeviceInterface::ZRDeviceMessage kind, const QString &text) {
                             add(messageEvent(kind, text));
                         });
        for (const QByteArray &key : driver->dynamicPropertyNames()) {
            ZRDeviceProperty *record = driver->property_ptr(key.constData());
            if (!record)
                continue;
            const QString name = QString::fromLatin1(key);
            QObject::connect(record, &ZRDeviceProperty::replied, context,
                             [this, name] { add(QStringLiteral("replied ") + name); });
            QObject::connect(record, &ZRDeviceProperty::retStatus, context,
                             [this, name](int ret) { add(QStringLiteral("retStatus %1 %2").arg(name).arg(ret)); });
            QObject::connect(record, &ZRDeviceProperty::valueChanged, context,
                             [this, name] { add(QStringLiteral("valueChanged ") + name); });
        }
    }
};

// Runs the driver thread's event loop with a timer that fires every turn,
// until done() says so. Bounded only by what no run ever needs: StuckMs
// without progress (whatever progress() counts).
void runLoop(const std::function<void()> &tick, const std::function<bool()> &done,
             const std::function<quint64()> &progress, const char *what)
{
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(0);
    QElapsedTimer clock;
    clock.start();
    quint64 last = progress ? progress() : 0;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (tick)
            tick();
        if (done()) {
            loop.quit();
            return;
        }
        if (progress && progress() != last) {
            last = progress();
            clock.restart();
        } else if (clock.elapsed() > StuckMs) {
            zrfuzz::fail(what, QStringLiteral("no progress for %1 ms").arg(StuckMs));
        }
    });
    timer.start();
    if (!done())
        loop.exec();
    // Channels left to the event loop by a deleted driver go now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Plan
{
    bool pty = false;
    int sizeClass = 0;
    bool pauses = false;
    bool flood = false;
    qsizetype driverWrites = 0;
    int deleteInNotification = -1;
    int deleteAfterChunk = -1;
    bool answer = false;
    bool hangUp = false;
    bool disconnect = false;
    QByteArray stream;
    QList<qsizetype> chunks;
    QList<int> pauseMs;

    static Plan of(const uint8_t *data, size_t size)
    {
        Plan plan;
        plan.pty = data[0] & 1;
        plan.sizeClass = (data[0] >> 1) & 3;
        plan.pauses = data[0] & 8;
        plan.flood = ((data[0] >> 4) & 7) == 5;
        plan.answer = data[0] & 0x80;
        static const qsizetype writes[] = {0, 4 << 10, 64 << 10, 512 << 10};
        plan.driverWrites = writes[data[3] & 3];
        if (data[1] >= 128)
            plan.deleteAfterChunk = data[1] & 127;
        else
            plan.deleteInNotification = int(data[1]) - 1;
        plan.hangUp = data[3] & 4;
        plan.disconnect = !plan.hangUp && (data[3] & 8);
        plan.stream = QByteArray(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4));

        quint64 state = (quint64(data[2]) << 32) ^ quint64(size);
        int pausesLeft = 20;
        static const qsizetype largest[] = {16, 256, 4096, 0};
        for (qsizetype at = 0; at < plan.stream.size();) {
            const quint64 r = zrfuzz::nextRandom(state);
            const qsizetype max = largest[plan.sizeClass];
            const qsizetype n = max ? qMin<qsizetype>(1 + qsizetype(r % quint64(max)), plan.stream.size() - at)
                                    : plan.stream.size();
            plan.chunks.append(n);
            const bool pause = plan.pauses && pausesLeft > 0 && ((r >> 32) & 7) == 0;
            pausesLeft -= pause;
            plan.pauseMs.append(pause ? 1 + int((r >> 40) % 3) : 0);
            at += n;
        }
        return plan;
    }
};

// The cutter's end of the link, on its own thread.
struct Peer
{
    const Plan &plan;
    int fd;
    std::atomic<quint64> ticks{0};
    std::atomic<bool> driverGone{false};
    std::atomic<bool> deleteRequested{false};
    std::atomic<bool> hangUpNow{false};
    std::atomic<bool> hostCloses{false};
    std::atomic<bool> finished{false};  // written all it will write
    std::atomic<bool> closed{false};    // saw the link closed, or hung up
    std::atomic<quint64> writes{0};     // writes that took bytes
    // Valid once finished: bytes of the repeated stream written, end frame sent.
    qint64 written = 0;
    bool endSent = false;
    bool full = false;  // a write found the link full: the driver is behind
    std::mutex mutex;
    std::condition_variable tickSeen;
    std::atomic<bool> waiting{false};

    Peer(const Plan &p, int f) : plan(p), fd(f) {}

    void tick()
    {
        ticks.fetch_add(1);
        if (waiting.load()) {
            std::lock_guard<std::mutex> lock(mutex);
            tickSeen.notify_all();
        }
    }

    // Waits for the next tick of the driver's event loop.
    void awaitTick()
    {
        const quint64 seen = ticks.load();
        std::unique_lock<std::mutex> lock(mutex);
        waiting = true;
        QElapsedTimer clock;
        clock.start();
        while (ticks.load() == seen && !driverGone) {
            tickSeen.wait_for(lock, std::chrono::milliseconds(50));
            if (clock.elapsed() > StuckMs)
                zrfuzz::fail("event loop held: no tick after a chunk");
        }
        waiting = false;
    }

    // Writes all of bytes unless the driver goes; counts what went out.
    bool writeAll(const char *bytes, qsizetype n)
    {
        QElapsedTimer clock;
        clock.start();
        for (qsizetype at = 0; at < n;) {
            if (driverGone)
                return false;
            if (clock.elapsed() > StuckMs)
                zrfuzz::fail("the link took no bytes");
            const ssize_t done = plan.pty ? ::write(fd, bytes + at, size_t(n - at))
                                          : ::send(fd, bytes + at, size_t(n - at), MSG_NOSIGNAL);
            if (done > 0) {
                at += done;
                written += done;
                ++writes;
            } else if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                full = true;
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 10);
            } else if (done < 0 && errno != EINTR) {
                if (driverGone)
                    return false;
                zrfuzz::fail("the link broke under the peer", QString::fromLocal8Bit(::strerror(errno)));
            }
        }
        return true;
    }

    void play()
    {
        const QByteArray &stream = plan.stream;
        qsizetype at = 0;
        bool going = true;
        for (qsizetype i = 0; going && i < plan.chunks.size(); ++i) {
            going = writeAll(stream.constData() + at, plan.chunks.at(i));
            at += plan.chunks.at(i);
            if (plan.pauseMs.at(i))
                ::usleep(useconds_t(plan.pauseMs.at(i) * 1000));
            if (i == plan.deleteAfterChunk)
                deleteRequested = true;
            awaitTick();
        }
        if (going && plan.flood && !stream.isEmpty()) {
            // The stream over and over, without waiting: the driver's loop
            // must keep turning while bytes keep coming. On a pseudo-terminal
            // it must turn while the driver is behind (the link full); the
            // link holds little, so bytes written without a tick in between
            // are bounded by the read budget. A TCP link holds megabytes.
            const qint64 least = stream.contains('\x03') ? 0 : (5 << 18);
            const qint64 starved = plan.pty ? (2 << 20) : StarvedAfter;
            QByteArray block;
            while (block.size() < (16 << 10))
                block += stream;
            full = false;
            quint64 startTicks = ticks;
            quint64 lastTicks = startTicks;
            qint64 sinceTick = 0;
            const qint64 floodStart = written;
            while (going && (written - floodStart < least || (plan.pty && !full) || ticks == startTicks)) {
                const bool wasFull = full;
                going = writeAll(block.constData(), block.size());
                if (full && !wasFull)
                    startTicks = ticks;
                const quint64 now = ticks;
                sinceTick = now == lastTicks ? sinceTick + block.size() : 0;
                lastTicks = now;
                if (sinceTick > starved)
                    zrfuzz::fail("event loop starved by a flood");
            }
        }
        if (going) {
            const QByteArray end = ZRDeviceProperty().pack(QStringLiteral("11,") + EndText + QLatin1Char(';'),
                                                           QStringLiteral("CCMD"));
            const qint64 before = written;
            endSent = writeAll(end.constData(), end.size());
            written = before;
        }
        finished = true;

        while (!driverGone && !hangUpNow && !hostCloses)
            awaitTick();
        if (hangUpNow) {
            hangUp();
            return;
        }
        // The driver is gone or has ended the link: its end closes (from the
        // event loop at the latest).
        QElapsedTimer clock;
        clock.start();
        char sink[65536];
        for (;;) {
            const ssize_t n = ::read(fd, sink, sizeof sink);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;  // EOF, EIO on a pseudo-terminal, ECONNRESET
            if (n < 0) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 10);
            }
            if (clock.elapsed() > StuckMs)
                zrfuzz::fail("the link stayed open after the driver ended it");
        }
        hangUp();
    }

    void hangUp()
    {
        if (!plan.pty) {
            // A reset, not a close: no connection lingers in TIME_WAIT.
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(fd);
        fd = -1;
        closed = true;
    }
};

// One thread for the peers of every run: a run hands it its job and waits
// for the job to end.
class PeerThread
{
public:
    PeerThread() : m_thread([this] { serve(); }) { m_thread.detach(); }

    void start(std::function<void()> job)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(job);
        m_busy = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_busy; });
    }

private:
    void serve()
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return bool(m_job); });
            const std::function<void()> job = std::move(m_job);
            m_job = nullptr;
            lock.unlock();
            job();
            lock.lock();
            m_busy = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_busy = false;
    std::thread m_thread;
};

int listener = -1;
quint16 listenerPort = 0;

int openPty(QString *slave)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0)
        zrfuzz::fail("no pseudo-terminal");
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    *slave = QString::fromLocal8Bit(name);
    return master;
}

int statusOf(Driver *driver)
{
    return driver->property_ptr("STATUS")->value().toInt();
}

// The driver connected to a fresh peer end; returns the peer's descriptor.
int connectDriver(Driver *driver, const Plan &plan)
{
    driver->set_watchdog_limit(0);
    int fd = -1;
    if (plan.pty) {
        QString slave;
        fd = openPty(&slave);
        driver->setUSBPath(slave);
    } else {
        driver->property_ptr("TCP_PORT")->setValue(int(listenerPort));
        driver->setIPAddress(QStringLiteral("127.0.0.1"));
    }
    if (!driver->connectDevice())
        zrfuzz::fail("connectDevice refused");
    runLoop(nullptr, [&] {
        if (fd < 0)
            fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return fd >= 0 && statusOf(driver) == ZRDeviceInterface::Working;
    }, nullptr, "connect");
    if (!plan.pty) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    // Only the input speaks on the link.
    driver->heartbeat_switch(false);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zrfuzz::start();
    listener = zrfuzz::listenOnLoopback(&listenerPort, SOCK_NONBLOCK);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const Plan plan = Plan::of(data, size);
    QObject host;
    Driver *driver = zrfuzz::newDriver();
    const int fd = connectDriver(driver, plan);
    if (plan.driverWrites) {
        QByteArray job(plan.driverWrites, 'w');
        job.front() = '\x02';
        job.back() = '\x03';
        driver->sendCMD(job);
    }

    Peer peer(plan, fd);
    Recording linked;
    auto deleteDriver = [&] {
        // Set first: the link may close inside the deletion, and whatever
        // the driver says while it goes is heard from a deleted driver.
        peer.driverGone = true;
        Driver *doomed = driver;
        driver = nullptr;
        delete doomed;
    };
    linked.after = [&] {
        if (!driver)
            zrfuzz::fail("a notification from a deleted driver", linked.events.last());
        if (linked.events.size() - 1 == plan.deleteInNotification)
            deleteDriver();
        else if (plan.answer)
            driver->sendCMD(driver->property_ptr("HEARTBEAT")->get_cmd_bytes());
    };
    linked.attach(driver, &host);

    Recording reference;
    qsizetype ends = -1;      // end messages the reference heard, once known
    qsizetype linkedEnd = -1; // events when the stream was through
    static PeerThread *peers = new PeerThread;  // lives as long as the process
    peers->start([&] { peer.play(); });
    auto tick = [&] {
        peer.tick();
        if (driver && driver->receive_buffer().size() > Driver::ReceiveBufferCap)
            zrfuzz::fail("receive buffer above its cap", QString::number(driver->receive_buffer().size()));
        if (driver && peer.deleteRequested)
            deleteDriver();
        if (ends < 0 && peer.finished) {
            // Everything the peer wrote, in one read.
            Driver *whole = zrfuzz::newDriver();
            reference.attach(whole, &host);
            QByteArray bytes = repeated(plan.stream, peer.written);
            if (peer.endSent)
                bytes += ZRDeviceProperty().pack(QStringLiteral("11,") + EndText + QLatin1Char(';'),
                                                 QStringLiteral("CCMD"));
            whole->slot_usb_read(bytes);
            delete whole;
            // -2: the driver went before the end frame.
            ends = peer.endSent ? reference.ends : -2;
        }
        if (driver && ends >= 0 && linkedEnd < 0 && linked.ends >= ends) {
            linkedEnd = linked.events.size();
            if (plan.hangUp) {
                peer.hangUpNow = true;
            } else if (plan.disconnect) {
                peer.hostCloses = true;
                driver->disconnect_device();
            } else {
                deleteDriver();
            }
        }
        // After a hang-up or a disconnect the driver reports the link down, then goes.
        if (driver && peer.closed && linked.disconnected > 0)
            deleteDriver();
    };
    runLoop(tick, [&] { return !driver && peer.closed && ends != -1; },
            [&] { return peer.writes + quint64(linked.events.size()); }, "the stream through the link, and its end");
    peers->wait();
    // The same notifications as the reference, or the first of them.
    const QList<QString> &seen = linked.events;
    const QList<QString> &expected = reference.events;
    if (plan.deleteInNotification >= 0 && seen.size() > plan.deleteInNotification + 1)
        zrfuzz::fail("deleted inside a notification, others followed");
    const bool deletedInside = plan.deleteInNotification >= 0 && seen.size() == plan.deleteInNotification + 1;
    if (linkedEnd < 0) {
        // Deleted before the stream was through.
        if (plan.deleteInNotification >= 0 && !deletedInside)
            zrfuzz::fail("the driver went without being deleted");
        if (seen != expected.mid(0, seen.size()))
            zrfuzz::fail("the link changed the notifications before the deletion");
        return 0;
    }
    if (seen.mid(0, linkedEnd) != expected)
        zrfuzz::fail("the link changed the notifications");
    // A hang-up or a disconnect: the link records change (or not), then one
    // message says so.
    QList<QString> tail;
    for (const QString &event : seen.mid(linkedEnd)) {
        if (event != QLatin1String("valueChanged STATUS") && event != QLatin1String("valueChanged CONNECT_MODE"))
            tail.append(event);
    }
    const QList<QString> down{downEvent(plan.pty)};
    const bool linkEnds = plan.hangUp || plan.disconnect;
    if (linkEnds ? !(tail == down || (deletedInside && tail.isEmpty())) : !tail.isEmpty())
        zrfuzz::fail("the end of the link was reported wrongly", tail.join(u'|'));
    return 0;
}
