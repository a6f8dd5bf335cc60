// The USB link library: the channel chooses a backend by the path it is
// given (libusb for "usb:" paths, a device node otherwise) and forwards what
// the backend reports.
#include "UsbChannel.h"

#include "usb/LibusbBackend.h"
#include "usb/NodeBackend.h"
#include "usb/UsbLog.h"
#include "usb/UsbPath.h"

#include <QMetaObject>
#include <QPointer>

Q_LOGGING_CATEGORY(lcUsbChannel, "zr.usbchannel")

using namespace zrusb;

class UsbChannelPrivate
{
public:
    UsbBackend *backend = nullptr;

    void drop()
    {
        // The backend may be the one signalling right now: it is silenced and
        // its device released at once (so that the next open finds the
        // device free), and the object goes when control is back in the
        // event loop.
        if (!backend)
            return;
        QObject::disconnect(backend, nullptr, nullptr, nullptr);
        backend->shutdown();
        backend->deleteLater();
        backend = nullptr;
    }
};

bool UsbChannel::Candidate::operator==(const Candidate &other) const
{
    return path == other.path && description == other.description && kind == other.kind
        && vendorId == other.vendorId && productId == other.productId && serial == other.serial
        && accessible == other.accessible && accessProblem == other.accessProblem;
}

QList<QPair<quint16, quint16>> UsbChannel::knownIds()
{
    return {{CutterVendorId, CutterProductId}};
}

QString UsbChannel::udevRuleFile()
{
    return QStringLiteral("/etc/udev/rules.d/60-zr-cutter.rules");
}

UsbChannel::UsbChannel(QObject *parent)
    : QObject(parent), d(new UsbChannelPrivate)
{
    qRegisterMetaType<UsbChannel::Candidate>();
}

UsbChannel::~UsbChannel()
{
    // Deleting the backend ends its link at once (an event thread is joined,
    // a device node closed); nothing it posted is delivered afterwards.
    delete d->backend;
    delete d;
}

void UsbChannel::usbConnect(QString path, ConnectionMode, bool)
{
    // Every open is non-blocking and event-driven; the mode and flag select
    // nothing else on this platform.
    d->drop();
    if (UsbAddress::isUsbPath(path)) {
        UsbAddress address;
        QString error;
        if (!UsbAddress::parse(path, &address, &error)) {
            qCDebug(lcUsbChannel).noquote() << "UsbChannel::usbConnect" << error;
            // Reported from the event loop like any other failed open.
            QMetaObject::invokeMethod(this, [this] {
                const QPointer<UsbChannel> alive(this);
                emit statusChanged(2);
                if (alive)
                    emit statusChanged(0);
            }, Qt::QueuedConnection);
            return;
        }
        d->backend = new LibusbBackend(address, this);
    } else {
        d->backend = new NodeBackend(path, this);
    }
    connect(d->backend, &UsbBackend::status, this, &UsbChannel::statusChanged);
    connect(d->backend, &UsbBackend::received, this, &UsbChannel::readData);
    connect(d->backend, &UsbBackend::written, this, &UsbChannel::writeData);
    d->backend->open();
}

void UsbChannel::send(QString text)
{
    if (!d->backend) {
        qCDebug(lcUsbChannel) << "UsbChannel::send" << "no open device, dropped" << text.size() << "characters";
        return;
    }
    d->backend->send(text);
}
