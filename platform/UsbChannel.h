#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>

#if defined(USBCHANNEL_LIBRARY)
#  define USBCHANNEL_EXPORT Q_DECL_EXPORT
#else
#  define USBCHANNEL_EXPORT Q_DECL_IMPORT
#endif

class UsbChannelPrivate;

// The USB link to a cutter. The path given to usbConnect chooses the backend:
//
//   usb:VVVV:PPPP          the first USB device with that vendor and product
//                          id (hex), talked to directly through libusb
//   usb:VVVV:PPPP:SERIAL   the same, only the device with that serial number
//   usb:B-P.P...           the device on that physical port (bus B, then the
//                          port numbers from the root hub, as sysfs names it)
//   anything else          a device node: a serial/CDC tty in raw mode, or a
//                          printer-class node such as /dev/usb/lp0
//
// Either backend reads and writes without blocking the thread that owns the
// channel, emits its signals in that thread, and keeps the order of frames.
class USBCHANNEL_EXPORT UsbChannel : public QObject
{
    Q_OBJECT
public:
    enum ConnectionMode {
        Blocking = 0,
        Polled = 1,
        Asynchronous = 2
    };
    Q_ENUM(ConnectionMode)

    // How a candidate device is reached.
    enum Kind {
        Libusb = 0,     // a vendor-class interface with bulk endpoints, through libusb
        SerialTty = 1,  // a serial or CDC tty (ttyUSB, ttyACM)
        Printer = 2     // a printer-class node (/dev/usb/lpN)
    };
    Q_ENUM(Kind)

    // One device a cutter may be on, as discovery lists it.
    struct Candidate
    {
        QString path;           // what setUSBPath / usbConnect take
        QString description;    // for people: maker, product, serial, where
        Kind kind = Libusb;
        quint16 vendorId = 0;
        quint16 productId = 0;
        QString serial;
        bool accessible = false;    // this user may open it now
        QString accessProblem;      // when not: which permission is missing
        bool operator==(const Candidate &other) const;
        bool operator!=(const Candidate &other) const { return !(*this == other); }
    };

    // The USB ids of the cutters this library knows without being told.
    static constexpr quint16 CutterVendorId = 0x1209;
    static constexpr quint16 CutterProductId = 0x0001;
    static QList<QPair<quint16, quint16>> knownIds();

    // The udev rule shipped for the known cutters, as installed.
    static QString udevRuleFile();

    explicit UsbChannel(QObject *parent = nullptr);
    ~UsbChannel() override;

    // Every device a cutter may be on: libusb devices with a vendor-class
    // interface holding a bulk IN and a bulk OUT endpoint whose ids are known
    // or in extraIds, serial and CDC ttys with their USB ids and serial
    // number, and printer-class nodes. Sorted by path.
    static QList<Candidate> candidates(const QList<QPair<quint16, quint16>> &extraIds = {});

    // Opens the device at path; the outcome arrives through statusChanged,
    // never from inside this call.
    void usbConnect(QString path, ConnectionMode mode, bool flag);
    // Queues one frame (its bytes as UTF-8 text) for writing. The text is the
    // only copy of the frame the channel keeps: each write chunk is encoded
    // when it is written. A failure is reported later from the event loop,
    // never from inside this call.
    void send(QString text);

signals:
    // 1 connected, 2 error, 0 disconnected.
    void statusChanged(int status);
    void readData(QByteArray data);
    void writeData(QByteArray data);

private:
    UsbChannelPrivate *d = nullptr;
    friend class UsbChannelPrivate;
    Q_DISABLE_COPY(UsbChannel)
};

Q_DECLARE_METATYPE(UsbChannel::Candidate)

class UsbDeviceMonitorPrivate;

// Follows candidate devices as they come and go: libusb hot-plug events where
// the system has them, and a periodic rescan of device nodes (which also
// catches what hot-plug missed). Emits in the thread that owns the monitor.
class USBCHANNEL_EXPORT UsbDeviceMonitor : public QObject
{
    Q_OBJECT
public:
    explicit UsbDeviceMonitor(QObject *parent = nullptr);
    ~UsbDeviceMonitor() override;

    // Ids watched besides the known ones; takes effect at the next scan.
    void setExtraIds(const QList<QPair<quint16, quint16>> &ids);
    // Milliseconds between rescans (default 1000).
    void setInterval(int milliseconds);
    // Takes the current list without signalling it, then signals changes.
    void start();
    void stop();
    bool isActive() const;
    // The devices present at the last scan.
    QList<UsbChannel::Candidate> devices() const;

public slots:
    // Scans now and signals what changed since the last scan.
    void rescan();

signals:
    void deviceAdded(UsbChannel::Candidate candidate);
    void deviceRemoved(QString path);

private:
    UsbDeviceMonitorPrivate *d = nullptr;
    Q_DISABLE_COPY(UsbDeviceMonitor)
};
