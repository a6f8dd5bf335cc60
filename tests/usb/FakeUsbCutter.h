#pragma once
// A vendor-class USB cutter emulated by umockdev: sysfs attributes and
// descriptors for libusb's enumeration, and a usbdevfs ioctl handler that
// carries bulk transfers to and from the simulator's protocol engine (over
// one loopback TCP link to a CutterSimulator per plug-in).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class CutterSimulator;
class QTcpSocket;
typedef struct _UMockdevTestbed UMockdevTestbed;

class FakeUsbCutter : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        quint16 vendorId = 0x1209;
        quint16 productId = 0x0001;
        QString serial = QStringLiteral("ZR-SIM-0001");
        int bus = 1;
        int port = 4;                 // sysfs name "bus-port"
        bool refuseClaim = false;     // the claim fails with EBUSY
        bool kernelDriver = false;    // a kernel driver holds the interface until detached
        bool zeroLengthPackets = false;  // an empty IN packet before every chunk
        int inChunk = 0;              // at most this many bytes per IN transfer (0: no limit)
        int interfaceClass = 0xff;    // vendor-specific
        bool flood = false;           // sends without end, whatever it is asked
    };

    explicit FakeUsbCutter(CutterSimulator *simulator, const Options &options, QObject *parent = nullptr);
    ~FakeUsbCutter() override;

    // Whether this process runs under umockdev's preload library.
    static bool available();

    // Adds the device (with a new device number each time) and links it to
    // the simulator. False with errorString when umockdev refuses.
    bool plug();
    // Takes the device away as a pulled cable does: transfers in flight end
    // with ENODEV, the device and its node disappear.
    void unplug();
    bool isPlugged() const { return m_plugged; }
    QString errorString() const { return m_error; }

    QString idPath() const;
    QString portPath() const;
    QString sysfsPath() const;
    QString nodePath() const;
    // The testbed's own file behind a /dev path, to change its permissions.
    QString testbedFile(const QString &devPath) const;
    // Adds another USB device on port, one with a device node: a serial
    // adapter with a tty, or a printer-class device with a usbmisc node.
    enum NodeKind { SerialTty, Printer };
    bool addNodeDevice(NodeKind kind, const QString &name, int port, quint16 vendorId, quint16 productId,
                       const QString &serial);

    struct Stats
    {
        int claims = 0;
        int detaches = 0;
        qint64 bytesOut = 0;   // host to device
        qint64 bytesIn = 0;    // device to host, as reaped by the host
        QList<int> outLengths;         // each OUT transfer's length
        QList<bool> outZeroPacket;     // and whether it asked for a closing zero-length packet
        qint64 zeroLengthIn = 0;
    };
    Stats stats() const;

    struct State;

private:
    Q_INVOKABLE void relay(const QByteArray &bytes);
    void simulatorReplied();

    static UMockdevTestbed *testbed();

    CutterSimulator *m_simulator;
    Options m_options;
    UMockdevTestbed *m_testbed = nullptr;
    std::shared_ptr<State> m_state;
    QList<std::shared_ptr<State>> m_stale;
    QList<void *> m_handlers;
    QList<QString> m_attachedNodes;
    QList<QString> m_extraDevices;
    QTcpSocket *m_socket = nullptr;
    QString m_error;
    int m_devnum = 1;
    bool m_plugged = false;
};
