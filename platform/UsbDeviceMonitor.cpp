// Hot-plug: the candidate list is taken again and compared with the last one;
// what appeared and what went are signalled. A libusb hot-plug event (where
// the system delivers them) starts a scan at once; a periodic scan catches
// device nodes, which appear only once a kernel driver has bound, and
// anything an event did not announce.
#include "UsbChannel.h"

#include "usb/UsbLog.h"

#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <libusb.h>

#include <poll.h>

class UsbDeviceMonitorPrivate
{
public:
    explicit UsbDeviceMonitorPrivate(UsbDeviceMonitor *monitor) : q(monitor) {}

    void startHotplug();
    void stopHotplug();
    void watch(int fd, short events);
    void unwatch(int fd);
    void handleEvents();

    static int LIBUSB_CALL hotplugEvent(libusb_context *, libusb_device *, libusb_hotplug_event, void *data);
    static void LIBUSB_CALL pollfdAdded(int fd, short events, void *data);
    static void LIBUSB_CALL pollfdRemoved(int fd, void *data);

    UsbDeviceMonitor *q;
    QTimer timer;
    // A short delay after a hot-plug event, so that one burst (a device and
    // its interfaces) costs one scan.
    QTimer soon;
    QList<QPair<quint16, quint16>> extraIds;
    QList<UsbChannel::Candidate> devices;

    libusb_context *context = nullptr;
    libusb_hotplug_callback_handle hotplug = 0;
    QList<QSocketNotifier *> notifiers;
};

int LIBUSB_CALL UsbDeviceMonitorPrivate::hotplugEvent(libusb_context *, libusb_device *, libusb_hotplug_event,
                                                      void *data)
{
    // Runs inside handleEvents, in the monitor's thread.
    static_cast<UsbDeviceMonitorPrivate *>(data)->soon.start();
    return 0;  // stay registered
}

void LIBUSB_CALL UsbDeviceMonitorPrivate::pollfdAdded(int fd, short events, void *data)
{
    static_cast<UsbDeviceMonitorPrivate *>(data)->watch(fd, events);
}

void LIBUSB_CALL UsbDeviceMonitorPrivate::pollfdRemoved(int fd, void *data)
{
    static_cast<UsbDeviceMonitorPrivate *>(data)->unwatch(fd);
}

void UsbDeviceMonitorPrivate::watch(int fd, short events)
{
    const auto add = [this, fd](QSocketNotifier::Type type) {
        auto *notifier = new QSocketNotifier(qintptr(fd), type, q);
        QObject::connect(notifier, &QSocketNotifier::activated, q, [this] { handleEvents(); });
        notifiers.append(notifier);
    };
    if (events & POLLIN)
        add(QSocketNotifier::Read);
    if (events & POLLOUT)
        add(QSocketNotifier::Write);
}

void UsbDeviceMonitorPrivate::unwatch(int fd)
{
    for (qsizetype i = notifiers.size() - 1; i >= 0; --i) {
        if (notifiers.at(i)->socket() == fd) {
            notifiers.at(i)->setEnabled(false);
            notifiers.at(i)->deleteLater();
            notifiers.removeAt(i);
        }
    }
}

void UsbDeviceMonitorPrivate::handleEvents()
{
    if (!context)
        return;
    timeval zero {0, 0};
    libusb_handle_events_timeout_completed(context, &zero, nullptr);
}

void UsbDeviceMonitorPrivate::startHotplug()
{
    if (context || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
        return;
    if (libusb_init(&context) != LIBUSB_SUCCESS) {
        context = nullptr;
        return;
    }
    const int r = libusb_hotplug_register_callback(
        context, libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        libusb_hotplug_flag(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        &UsbDeviceMonitorPrivate::hotplugEvent, this, &hotplug);
    if (r != LIBUSB_SUCCESS) {
        qCDebug(lcUsbChannel) << "UsbDeviceMonitor::start" << "no hot-plug events:" << libusb_strerror(r);
        libusb_exit(context);
        context = nullptr;
        return;
    }
    // Hot-plug only needs the context's own descriptors, all of them
    // readable ones; libusb's timeouts run on a timerfd among them.
    if (const libusb_pollfd **fds = libusb_get_pollfds(context)) {
        for (const libusb_pollfd **fd = fds; *fd; ++fd)
            watch((*fd)->fd, (*fd)->events);
        libusb_free_pollfds(fds);
    }
    libusb_set_pollfd_notifiers(context, &UsbDeviceMonitorPrivate::pollfdAdded,
                                &UsbDeviceMonitorPrivate::pollfdRemoved, this);
}

void UsbDeviceMonitorPrivate::stopHotplug()
{
    if (!context)
        return;
    libusb_set_pollfd_notifiers(context, nullptr, nullptr, nullptr);
    libusb_hotplug_deregister_callback(context, hotplug);
    for (QSocketNotifier *notifier : std::as_const(notifiers)) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    notifiers.clear();
    libusb_exit(context);
    context = nullptr;
}

UsbDeviceMonitor::UsbDeviceMonitor(QObject *parent)
    : QObject(parent), d(new UsbDeviceMonitorPrivate(this))
{
    qRegisterMetaType<UsbChannel::Candidate>();
    d->timer.setInterval(1000);
    connect(&d->timer, &QTimer::timeout, this, &UsbDeviceMonitor::rescan);
    d->soon.setSingleShot(true);
    d->soon.setInterval(50);
    connect(&d->soon, &QTimer::timeout, this, &UsbDeviceMonitor::rescan);
}

UsbDeviceMonitor::~UsbDeviceMonitor()
{
    d->stopHotplug();
    delete d;
}

void UsbDeviceMonitor::setExtraIds(const QList<QPair<quint16, quint16>> &ids)
{
    d->extraIds = ids;
}

void UsbDeviceMonitor::setInterval(int milliseconds)
{
    d->timer.setInterval(qMax(10, milliseconds));
}

void UsbDeviceMonitor::start()
{
    d->devices = UsbChannel::candidates(d->extraIds);
    d->startHotplug();
    d->timer.start();
}

void UsbDeviceMonitor::stop()
{
    d->timer.stop();
    d->soon.stop();
    d->stopHotplug();
}

bool UsbDeviceMonitor::isActive() const
{
    return d->timer.isActive();
}

QList<UsbChannel::Candidate> UsbDeviceMonitor::devices() const
{
    return d->devices;
}

void UsbDeviceMonitor::rescan()
{
    const QList<UsbChannel::Candidate> now = UsbChannel::candidates(d->extraIds);
    const QList<UsbChannel::Candidate> before = d->devices;
    d->devices = now;
    // A device whose details changed (its permissions, say) goes and comes
    // back. Taken before signalling: a handler may delete the monitor.
    QStringList removed;
    for (const UsbChannel::Candidate &old : before) {
        if (!now.contains(old))
            removed.append(old.path);
    }
    QList<UsbChannel::Candidate> added;
    for (const UsbChannel::Candidate &device : now) {
        if (!before.contains(device))
            added.append(device);
    }
    const QPointer<UsbDeviceMonitor> alive(this);
    for (const QString &path : std::as_const(removed)) {
        emit deviceRemoved(path);
        if (!alive)
            return;
    }
    for (const UsbChannel::Candidate &device : std::as_const(added)) {
        emit deviceAdded(device);
        if (!alive)
            return;
    }
}
