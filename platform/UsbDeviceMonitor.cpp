// Hot-plug: the candidate list is taken again at an interval and compared
// with the last one; what appeared and what went are signalled.
#include "UsbChannel.h"

#include <QTimer>

class UsbDeviceMonitorPrivate
{
public:
    QTimer timer;
    QList<QPair<quint16, quint16>> extraIds;
    QList<UsbChannel::Candidate> devices;
};

UsbDeviceMonitor::UsbDeviceMonitor(QObject *parent)
    : QObject(parent), d(new UsbDeviceMonitorPrivate)
{
    qRegisterMetaType<UsbChannel::Candidate>();
    d->timer.setInterval(1000);
    connect(&d->timer, &QTimer::timeout, this, &UsbDeviceMonitor::rescan);
}

UsbDeviceMonitor::~UsbDeviceMonitor()
{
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
    d->timer.start();
}

void UsbDeviceMonitor::stop()
{
    d->timer.stop();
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
    // A device whose details changed (its permissions, say) goes and comes back.
    QList<UsbChannel::Candidate> added;
    for (const UsbChannel::Candidate &old : before) {
        if (!now.contains(old)) {
            emit deviceRemoved(old.path);
        }
    }
    for (const UsbChannel::Candidate &device : now) {
        if (!before.contains(device))
            added.append(device);
    }
    for (const UsbChannel::Candidate &device : added)
        emit deviceAdded(device);
}
