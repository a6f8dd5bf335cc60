// umockdev's headers come first: GLib's use "signals" as a field name.
#include <umockdev.h>

#include "FakeUsbCutter.h"

#include "CutterSimulator.h"

#include <QMetaObject>
#include <QTcpSocket>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

namespace {

// One submitted URB: its struct and its buffer, as local copies that are
// written back to the client when the URB is reaped.
struct Urb
{
    // Each pointer holds one reference. Copying an Urb copies the pointers without taking another
    // reference, so of all copies of one URB a single one may be released.
    UMockdevIoctlData *urb = nullptr;
    UMockdevIoctlData *buffer = nullptr;
    // A view into the local copy: status and length written through it reach the client when the
    // URB is reaped.
    usbdevfs_urb *fields() const { return reinterpret_cast<usbdevfs_urb *>(urb->data); }
    // Also works on an Urb whose buffer could not be resolved: g_clear_object skips a null pointer
    // and nulls the others, so a second release of the same object does nothing.
    void release()
    {
        g_clear_object(&buffer);
        g_clear_object(&urb);
    }
};

// How long a reap without a finished URB waits before EAGAIN: the emulated
// node is always ready to poll, so this keeps libusb's event thread from
// spinning while the device has nothing to say.
constexpr auto ReapWait = std::chrono::milliseconds(3);

} // namespace

// The meeting point of the ioctl handler and the Qt side, one per plug-in. An OUT URB is copied,
// queued to the owner's relay() and finished at once. The simulator's answer is appended to
// toHost, fillIn() copies it into waiting IN URBs, and the reap ioctls hand finished URBs back.
// After plug() has filled it in, the handler and the Qt side use it under the mutex.
struct FakeUsbCutter::State
{
    std::mutex mutex;
    std::condition_variable finished;
    // IN transfers waiting for bytes, oldest first. The order matters: the byte stream is cut up
    // over them in the order they were submitted.
    std::deque<Urb> pendingIn;
    // Finished transfers of both directions, in the order they finished, with status and length
    // already set.
    std::deque<Urb> reapable;
    // Bytes from the simulator that no IN transfer has taken yet. They wait here while the host
    // has no read submitted.
    QByteArray toHost;
    // Set to null, under the mutex, when the FakeUsbCutter is destroyed. The handler then still
    // answers but no longer posts to it.
    FakeUsbCutter *owner = nullptr;
    Options options;
    // Goes from false to true once and stays there; plugging in again makes a new State instead.
    bool gone = false;
    bool driverBound = false;
    // True when the next IN transfer has to be an empty one. It flips after each empty packet and
    // each chunk, so the two alternate.
    bool zeroLengthDue = true;
    Stats stats;

    // Called with the mutex held.
    void finish(Urb urb, int status, int length)
    {
        // The caller has already taken the URB off pendingIn or is about to. The status is 0 or a
        // negative errno, as usbdevfs reports it.
        urb.fields()->status = status;
        urb.fields()->actual_length = length;
        reapable.push_back(urb);
        finished.notify_all();
    }
    // Called with the mutex held. Pairs the oldest waiting URB with the oldest bytes until one of
    // the two runs out. With empty packets on, inChunk 7, ten bytes in toHost and four large URBs
    // waiting, the URBs finish with 0, 7, 0 and 3 bytes.
    void fillIn()
    {
        // Topped up once per call and not inside the loop, so one call hands out fewer than 128
        // KiB and the loop ends even in a flood.
        if (options.flood && toHost.size() < 65536)
            toHost += QByteArray(65536, 'x');
        while (!pendingIn.empty() && !toHost.isEmpty()) {
            Urb urb = pendingIn.front();
            pendingIn.pop_front();
            if (options.zeroLengthPackets && zeroLengthDue) {
                zeroLengthDue = false;
                ++stats.zeroLengthIn;
                finish(urb, 0, 0);
                continue;
            }
            // Bounded by the client's buffer, so the copy cannot run past it. What does not fit
            // stays in toHost for the next URB, and a URB that is not filled finishes with a short
            // length.
            int n = int(qMin<qsizetype>(urb.fields()->buffer_length, toHost.size()));
            if (options.inChunk > 0)
                n = qMin(n, options.inChunk);
            std::memcpy(urb.buffer->data, toHost.constData(), size_t(n));
            toHost.remove(0, n);
            zeroLengthDue = true;
            finish(urb, 0, n);
        }
    }
    // Called with the mutex held. URBs that had already finished keep their result and can still
    // be reaped; those waiting for bytes finish with ENODEV.
    void vanish()
    {
        gone = true;
        while (!pendingIn.empty()) {
            finish(pendingIn.front(), -ENODEV, 0);
            pendingIn.pop_front();
        }
    }
    // Drops the references of URBs that no client will reap any more. Nothing is reported for
    // them, and toHost and the counters stay.
    void clear()
    {
        for (Urb &urb : pendingIn)
            urb.release();
        for (Urb &urb : reapable)
            urb.release();
        pendingIn.clear();
        reapable.clear();
    }
};

namespace {

// The result is what the client's ioctl() returns and error is its errno. Each path through
// handleIoctl() answers its request once.
void complete(UMockdevIoctlClient *client, long result, int error)
{
    umockdev_ioctl_client_complete(client, result, error);
}

// The argument of an ioctl as the struct it points to.
UMockdevIoctlData *resolveArg(UMockdevIoctlClient *client, gsize size)
{
    // The caller owns the returned reference and drops it with g_object_unref.
    return umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, nullptr);
}

// Answers the ioctls on the emulated node. It returns TRUE on every path, also for requests it
// does not know, because those have been answered with an error by then.
gboolean handleIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    auto *state = static_cast<FakeUsbCutter::State *>(data);
    const gulong request = umockdev_ioctl_client_get_request(client);
    // A unique_lock rather than a lock_guard: the reap case gives the mutex up while it waits, so
    // that simulatorReplied() can deliver bytes in the meantime.
    std::unique_lock<std::mutex> lock(state->mutex);
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData *caps = resolveArg(client, sizeof(quint32));
        // The zero-packet capability is what lets libusb accept a transfer that asks for a closing
        // empty packet. The reap-after-disconnect one matches the reap case below, which hands out
        // finished URBs even when the device is gone.
        const quint32 value = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM
                            | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        std::memcpy(caps->data, &value, sizeof value);
        complete(client, 0, 0);
        g_object_unref(caps);
        return TRUE;
    }
    case USBDEVFS_CLAIMINTERFACE:
        if (state->gone)
            complete(client, -1, ENODEV);
        else if (state->options.refuseClaim || state->driverBound)
            complete(client, -1, EBUSY);
        else {
            // Counts successful claims alone. A release does not lower it, so it is a total over
            // the life of this State.
            ++state->stats.claims;
            complete(client, 0, 0);
        }
        return TRUE;
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESET:
        complete(client, state->gone ? -1 : 0, state->gone ? ENODEV : 0);
        return TRUE;
    case USBDEVFS_GETDRIVER: {
        UMockdevIoctlData *query = resolveArg(client, sizeof(usbdevfs_getdriver));
        // ENODATA is how usbdevfs says that no driver is bound to the interface.
        if (!state->driverBound) {
            complete(client, -1, ENODATA);
        } else {
            auto *driver = reinterpret_cast<usbdevfs_getdriver *>(query->data);
            // Any name but "usbfs" makes libusb report an active kernel driver.
            std::strncpy(driver->driver, "usblp", sizeof driver->driver);
            complete(client, 0, 0);
        }
        g_object_unref(query);
        return TRUE;
    }
    case USBDEVFS_IOCTL: {
        UMockdevIoctlData *command = resolveArg(client, sizeof(usbdevfs_ioctl));
        // This ioctl wraps another one aimed at the interface's driver. Detaching when nothing is
        // bound falls through to ENODATA, so detaches counts real detachments.
        const auto *call = reinterpret_cast<const usbdevfs_ioctl *>(command->data);
        if (call->ioctl_code == int(USBDEVFS_DISCONNECT) && state->driverBound) {
            state->driverBound = false;
            ++state->stats.detaches;
            complete(client, 0, 0);
        } else if (call->ioctl_code == int(USBDEVFS_CONNECT)) {
            // Puts back the driver the options asked for. Without one the request succeeds and the
            // interface stays free.
            state->driverBound = state->options.kernelDriver;
            complete(client, 0, 0);
        } else {
            complete(client, -1, ENODATA);
        }
        g_object_unref(command);
        return TRUE;
    }
    case USBDEVFS_SUBMITURB: {
        if (state->gone) {
            complete(client, -1, ENODEV);
            return TRUE;
        }
        Urb urb;
        urb.urb = resolveArg(client, sizeof(usbdevfs_urb));
        // The struct holds the client's pointer to the buffer, so a second resolve follows that
        // field for buffer_length bytes. From here on the references belong to the Urb, which goes
        // to pendingIn or reapable unless it is rejected.
        urb.buffer = umockdev_ioctl_data_resolve(urb.urb, offsetof(usbdevfs_urb, buffer),
                                                 gsize(urb.fields()->buffer_length), nullptr);
        if (!urb.buffer || urb.fields()->type != USBDEVFS_URB_TYPE_BULK) {
            urb.release();
            complete(client, -1, EINVAL);
            return TRUE;
        }
        // Bit 7 of an endpoint address marks the direction from device to host.
        if (urb.fields()->endpoint & 0x80) {
            state->pendingIn.push_back(urb);
            // Bytes that came in before this read was submitted finish it right away.
            state->fillIn();
        } else {
            // A deep copy, because relay() runs later and the URB's buffer may have been reaped
            // and freed by then.
            const QByteArray bytes(reinterpret_cast<const char *>(urb.buffer->data), urb.fields()->buffer_length);
            state->stats.bytesOut += bytes.size();
            state->stats.outLengths.append(int(bytes.size()));
            state->stats.outZeroPacket.append(urb.fields()->flags & USBDEVFS_URB_ZERO_PACKET);
            if (FakeUsbCutter *owner = state->owner)
                QMetaObject::invokeMethod(owner, "relay", Qt::QueuedConnection, Q_ARG(QByteArray, bytes));
            // The host sees the whole transfer as sent at once, without waiting for the simulator
            // to receive it.
            state->finish(urb, 0, int(bytes.size()));
        }
        complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_DISCARDURB: {
        // The argument is the client's address of the URB to discard.
        gulong address = 0;
        std::memcpy(&address, umockdev_ioctl_client_get_arg(client)->data, sizeof address);
        // Only IN transfers still waiting can be discarded. One that has finished gets EINVAL here
        // and stays in reapable with its own result.
        for (auto it = state->pendingIn.begin(); it != state->pendingIn.end(); ++it) {
            if (it->urb->client_addr == address) {
                // Copied out first, since erase() destroys the element. ENOENT is the status
                // usbdevfs gives a discarded URB, which libusb reports as cancelled.
                const Urb urb = *it;
                state->pendingIn.erase(it);
                state->finish(urb, -ENOENT, 0);
                complete(client, 0, 0);
                return TRUE;
            }
        }
        complete(client, -1, EINVAL);
        return TRUE;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        // In flood mode this gives fresh bytes to reads that an earlier call left waiting.
        state->fillIn();
        if (state->reapable.empty())
            state->finished.wait_for(lock, ReapWait, [state] { return !state->reapable.empty(); });
        // The queue is looked at before gone, so that after an unplug the host first collects the
        // transfers that ended and then gets ENODEV.
        if (state->reapable.empty()) {
            complete(client, -1, state->gone ? ENODEV : EAGAIN);
            return TRUE;
        }
        Urb urb = state->reapable.front();
        state->reapable.pop_front();
        // Counted when reaped, not when filled, so it tells how much the host has really taken.
        if (urb.fields()->endpoint & 0x80)
            state->stats.bytesIn += urb.fields()->actual_length;
        UMockdevIoctlData *slot = resolveArg(client, sizeof(void *));
        // Gives the client its own address of the URB, by which it recognises the transfer.
        umockdev_ioctl_data_set_ptr(slot, 0, urb.urb);
        complete(client, 0, 0);
        g_object_unref(slot);
        urb.release();
        return TRUE;
    }
    default:
        break;
    }
    complete(client, -1, state->gone ? ENODEV : ENOTTY);
    return TRUE;
}

void clientVanished(UMockdevIoctlBase *, UMockdevIoctlClient *, gpointer data)
{
    // The node was closed: whatever it left submitted goes with it.
    auto *state = static_cast<FakeUsbCutter::State *>(data);
    // The State outlives the client, so stats() still answers after the host has closed the node.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->clear();
}

// plug() overwrites offsets 8 to 11 of the result with the ids, so the bytes before them must keep
// their places.
QByteArray descriptors(int interfaceClass)
{
    const unsigned char bytes[] = {
        // device: USB 2.0, class per interface, 64-byte EP0, ids patched below
        18, 1, 0x00, 0x02, 0, 0, 0, 64, 0, 0, 0, 0, 0x00, 0x01, 1, 2, 3, 1,
        // configuration 1, one interface, self powered
        9, 2, 32, 0, 1, 1, 0, 0xC0, 50,
        // interface 0: two bulk endpoints
        9, 4, 0, 0, 2, quint8(interfaceClass), 0, 0, 0,
        7, 5, 0x81, 2, 0x00, 0x02, 0,
        7, 5, 0x01, 2, 0x00, 0x02, 0,
    };
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

} // namespace

// Nothing is on the bus until plug(). The simulator is not owned and must be alive whenever plug()
// is called.
FakeUsbCutter::FakeUsbCutter(CutterSimulator *simulator, const Options &options, QObject *parent)
    : QObject(parent), m_simulator(simulator), m_options(options)
{
    m_testbed = testbed();
}

// Kept until the process ends, so each instance has to take its own nodes and devices out again.
UMockdevTestbed *FakeUsbCutter::testbed()
{
    // One testbed for the process: the preload library follows only one, so
    // every fake device of a test sits on the same emulated bus.
    static UMockdevTestbed *shared = umockdev_testbed_new();
    return shared;
}

// The order matters: stop the handlers from posting here, end the transfers, detach the nodes,
// drop the handlers, and only then let go of the States, to which the handlers hold plain
// pointers.
FakeUsbCutter::~FakeUsbCutter()
{
    QList<std::shared_ptr<State>> states = m_stale;
    if (m_state)
        states.append(m_state);
    for (const std::shared_ptr<State> &state : std::as_const(states)) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->owner = nullptr;
    }
    unplug();
    // unplug() leaves the handler attached so that a client with the node still open gets ENODEV.
    // The nodes of all plug-ins are therefore detached here.
    for (const QString &node : std::as_const(m_attachedNodes))
        umockdev_testbed_detach_ioctl(m_testbed, node.toUtf8().constData(), nullptr);
    for (void *handler : std::as_const(m_handlers))
        g_object_unref(handler);
    for (const std::shared_ptr<State> &state : std::as_const(states))
        state->clear();
    for (const QString &device : std::as_const(m_extraDevices))
        umockdev_testbed_remove_device(m_testbed, device.toUtf8().constData());
}

bool FakeUsbCutter::available()
{
    const QByteArray preload = qgetenv("LD_PRELOAD");
    return preload.contains("libumockdev-preload");
}

// Four hex digits for each id: the default options give usb:1209:0001.
QString FakeUsbCutter::idPath() const
{
    return QStringLiteral("usb:%1:%2").arg(m_options.vendorId, 4, 16, QLatin1Char('0')).arg(m_options.productId, 4, 16, QLatin1Char('0'));
}

QString FakeUsbCutter::portPath() const
{
    return QStringLiteral("usb:%1-%2").arg(m_options.bus).arg(m_options.port);
}

QString FakeUsbCutter::sysfsPath() const
{
    return QStringLiteral("/sys/devices/usb%1/%1-%2").arg(m_options.bus).arg(m_options.port);
}

// Changes with each plug-in, as it contains the device number: bus 1 and device 2 give
// /dev/bus/usb/001/002.
QString FakeUsbCutter::nodePath() const
{
    return QStringLiteral("/dev/bus/usb/%1/%2").arg(m_options.bus, 3, 10, QLatin1Char('0')).arg(m_devnum, 3, 10, QLatin1Char('0'));
}

QString FakeUsbCutter::testbedFile(const QString &devPath) const
{
    gchar *root = umockdev_testbed_get_root_dir(m_testbed);
    const QString file = QString::fromUtf8(root) + devPath;
    g_free(root);
    return file;
}

// A copy taken under the lock. The counters stay readable after unplug() and start from zero at
// the next plug().
FakeUsbCutter::Stats FakeUsbCutter::stats() const
{
    if (!m_state)
        return {};
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->stats;
}

// The uevent comes last, so that a listener that reacts to it finds the descriptors, the ioctl
// handler and the simulator link in place.
bool FakeUsbCutter::plug()
{
    if (m_plugged)
        return true;
    // Device numbers are never reused on the testbed, as on a real bus
    // between resets.
    static int lastDevnum = 1;
    m_devnum = ++lastDevnum;
    const QString node = nodePath();
    const QString sysName = QStringLiteral("%1-%2").arg(m_options.bus).arg(m_options.port);
    QByteArray desc = descriptors(m_options.interfaceClass);
    // The ids are stored low byte first: 0x1209 becomes 0x09, 0x12.
    desc[8] = char(m_options.vendorId & 0xff);
    desc[9] = char(m_options.vendorId >> 8);
    desc[10] = char(m_options.productId & 0xff);
    desc[11] = char(m_options.productId >> 8);
    QString record;
    record += QStringLiteral("P: /devices/usb%1/%2\n").arg(m_options.bus).arg(sysName);
    // Cuts off "/dev/", as a record names nodes relative to it.
    record += QStringLiteral("N: %1\n").arg(node.mid(5));
    record += QStringLiteral("E: DEVNAME=%1\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n").arg(node);
    record += QStringLiteral("E: BUSNUM=%1\nE: DEVNUM=%2\n").arg(m_options.bus, 3, 10, QLatin1Char('0')).arg(m_devnum, 3, 10, QLatin1Char('0'));
    record += QStringLiteral("E: PRODUCT=%1/%2/100\n").arg(m_options.vendorId, 0, 16).arg(m_options.productId, 0, 16);
    record += QStringLiteral("A: busnum=%1\nA: devnum=%2\n").arg(m_options.bus).arg(m_devnum);
    record += QStringLiteral("A: idVendor=%1\nA: idProduct=%2\n").arg(m_options.vendorId, 4, 16, QLatin1Char('0')).arg(m_options.productId, 4, 16, QLatin1Char('0'));
    // With an empty serial the attribute is absent rather than empty.
    if (!m_options.serial.isEmpty())
        record += QStringLiteral("A: serial=%1\n").arg(m_options.serial);
    record += QStringLiteral("A: manufacturer=Zelvor\nA: product=Simulated cutter\nA: speed=480\n"
                             "A: bConfigurationValue=1\nA: bNumInterfaces= 1\nA: dev=189:%1\n").arg(m_devnum);
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, record.toUtf8().constData(), &error)) {
        m_error = QString::fromUtf8(error->message);
        g_error_free(error);
        return false;
    }
    const QByteArray sysfs = sysfsPath().toUtf8();
    umockdev_testbed_set_attribute_binary(m_testbed, sysfs.constData(), "descriptors",
                                          reinterpret_cast<guint8 *>(desc.data()), int(desc.size()));

    // The earlier handler still points to the old State, and a client may still have the old node
    // open, so it is kept until the destructor.
    if (m_state)
        m_stale.append(m_state);
    m_state = std::make_shared<State>();
    m_state->owner = this;
    m_state->options = m_options;
    m_state->driverBound = m_options.kernelDriver;

    UMockdevIoctlBase *handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(handleIoctl), m_state.get());
    g_signal_connect(handler, "client-vanished", G_CALLBACK(clientVanished), m_state.get());
    if (!umockdev_testbed_attach_ioctl(m_testbed, node.toUtf8().constData(), handler, &error)) {
        m_error = QString::fromUtf8(error->message);
        g_error_free(error);
        g_object_unref(handler);
        return false;
    }
    m_handlers.append(handler);
    m_attachedNodes.append(node);

    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &FakeUsbCutter::simulatorReplied);
    m_socket->connectToHost(m_simulator->tcpAddress(), m_simulator->tcpPort());
    // The simulator must already be listening. This blocks without running the event loop, which
    // is enough because the system completes the connection for a listening socket.
    if (!m_socket->waitForConnected(3000)) {
        m_error = m_socket->errorString();
        return false;
    }
    umockdev_testbed_uevent(m_testbed, sysfs.constData(), "add");
    m_plugged = true;
    return true;
}

// Does nothing when not plugged in, so the destructor can call it after a test already has.
void FakeUsbCutter::unplug()
{
    if (!m_plugged)
        return;
    m_plugged = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->vanish();
    }
    if (m_socket) {
        // Disconnected before abort(), so that no signal of the dying socket reaches
        // simulatorReplied(). With m_socket null, relay() drops what the handler had already
        // queued.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    const QByteArray sysfs = sysfsPath().toUtf8();
    // Sent while the device is still in the testbed, since the event refers to its sysfs entry.
    umockdev_testbed_uevent(m_testbed, sysfs.constData(), "remove");
    umockdev_testbed_remove_device(m_testbed, sysfs.constData());
}

void FakeUsbCutter::relay(const QByteArray &bytes)
{
    if (m_socket)
        m_socket->write(bytes);
}

void FakeUsbCutter::simulatorReplied()
{
    const QByteArray bytes = m_socket->readAll();
    // fillIn() finishes waiting reads and so wakes a reap that is sleeping on the condition.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->toHost += bytes;
    m_state->fillIn();
}

// Meant for enumeration alone: no ioctl handler is attached and no uevent is sent. For bus 1 and
// port 9 the interface is /devices/usb1/1-9/1-9:1.0, with the class device below it.
bool FakeUsbCutter::addNodeDevice(NodeKind kind, const QString &name, int port, quint16 vendorId,
                                  quint16 productId, const QString &serial)
{
    // The USB device, its interface, and the class device with its node, in
    // the order a record lists them: the node first, then its parents.
    const QString usb = QStringLiteral("/devices/usb%1/%1-%2").arg(m_options.bus).arg(port);
    const QString interface = QStringLiteral("%1/%2-%3:1.0").arg(usb).arg(m_options.bus).arg(port);
    QString record;
    if (kind == SerialTty) {
        record += QStringLiteral("P: %1/%2/tty/%2\nN: %2\nE: DEVNAME=/dev/%2\nE: SUBSYSTEM=tty\n\n").arg(interface, name);
        record += QStringLiteral("P: %1/%2\nE: SUBSYSTEM=usb-serial\n\n").arg(interface, name);
    } else {
        record += QStringLiteral("P: %1/usbmisc/%2\nN: usb/%2\nE: DEVNAME=/dev/usb/%2\nE: SUBSYSTEM=usbmisc\n\n")
                      .arg(interface, name);
    }
    record += QStringLiteral("P: %1\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceClass=%2\n\n")
                  .arg(interface, kind == SerialTty ? QStringLiteral("ff") : QStringLiteral("07"));
    record += QStringLiteral("P: %1\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=%2\nA: idProduct=%3\nA: serial=%4\n"
                             "A: manufacturer=Other maker\nA: product=%5\n")
                  .arg(usb)
                  .arg(vendorId, 4, 16, QLatin1Char('0'))
                  .arg(productId, 4, 16, QLatin1Char('0'))
                  .arg(serial, kind == SerialTty ? QStringLiteral("USB serial adapter") : QStringLiteral("USB printer"));
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, record.toUtf8().constData(), &error)) {
        m_error = QString::fromUtf8(error->message);
        g_error_free(error);
        return false;
    }
    // Records leave out "/sys", but removal in the destructor needs it.
    m_extraDevices.append(QStringLiteral("/sys") + usb);
    return true;
}
