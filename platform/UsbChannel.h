#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#if defined(USBCHANNEL_LIBRARY)
#  define USBCHANNEL_EXPORT Q_DECL_EXPORT
#else
#  define USBCHANNEL_EXPORT Q_DECL_IMPORT
#endif

class UsbChannelPrivate;

// The USB link to a cutter: a device node (a serial/CDC tty in raw mode, or
// any other character device such as a printer-class node) read and written
// without blocking the thread that owns the channel.
class USBCHANNEL_EXPORT UsbChannel : public QObject
{
    Q_OBJECT
public:
    // How usbConnect opens the device; the driver asks for Asynchronous.
    enum ConnectionMode {
        Blocking = 0,
        Polled = 1,
        Asynchronous = 2
    };
    Q_ENUM(ConnectionMode)

    // A closed channel; the driver makes one without parent and owns it.
    explicit UsbChannel(QObject *parent = nullptr);
    ~UsbChannel() override;

    // Opens the device at path; the outcome arrives through statusChanged.
    void usbConnect(QString path, ConnectionMode mode, bool flag);
    // Queues one frame (its bytes as UTF-8 text) for writing.
    void send(QString text);

signals:
    // 1 connected, 2 error, 0 disconnected.
    void statusChanged(int status);
    // Bytes received from the cutter, in chunks cut anywhere.
    void readData(QByteArray data);
    // Bytes written to the device.
    void writeData(QByteArray data);

private:
    UsbChannelPrivate *d = nullptr;
    Q_DISABLE_COPY(UsbChannel)
};
