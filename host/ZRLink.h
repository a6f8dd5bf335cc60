#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "ZRDeviceInterface.h"
#include "ZRHostGlobal.h"
#include "ZRMessages.h"

class UsbDeviceMonitor;

// The link of one driver object to its cutter, over TCP or USB, as a state
// with a reason. The link does not own the driver; a host may delete the
// driver at any time (also from a notification), and the link then reports
// Lost and does nothing more.
//
//   Disconnected -> Connecting -> Connected -> Lost
//                             \-> Failed (refused, no such host, permission
//                                 denied, no such device, timed out ...)
//
// A connection that fails at once is reported at once, from inside
// connectTcp()/connectUsb(); one that fails later is reported when the
// driver tells; one that has not come up within the time limit is abandoned
// and reported as Failed/TimedOut. A cutter that falls silent while
// connected ends as Lost/Silent over either channel (the driver's watchdog,
// whose limit setSilenceLimit sets); a link closed by the cutter or the
// cable ends as Lost/Closed.
class ZRHOST_EXPORT ZRLink : public QObject
{
    Q_OBJECT
public:
    // Where the link stands; see the diagram above.
    enum State { Disconnected, Connecting, Connected, Lost, Failed };
    Q_ENUM(State)
    // Why the link failed or was lost.
    enum Reason {
        NoReason,
        Refused,          // nothing listens at the address and port
        HostNotFound,     // the host name does not resolve
        PermissionDenied, // the device node may not be opened by this user
        NoSuchDevice,     // the device node does not exist
        TimedOut,         // no answer within the time limit
        Silent,           // the cutter stopped answering while connected
        IoError,          // any other failure of the channel
        Closed,           // the cutter or the cable ended a working link
        DriverGone,       // the driver object was deleted
        BadAddress        // no host, no port, or no path was given
    };
    Q_ENUM(Reason)
    // The channel of the link.
    enum Channel { NoChannel, Tcp, Usb };
    Q_ENUM(Channel)

    // A link for driver, which it does not own.
    explicit ZRLink(ZRDeviceInterface *driver, QObject *parent = nullptr);
    ~ZRLink() override;

    // The driver of the link; null once it was deleted.
    ZRDeviceInterface *driver() const { return m_driver; }

    // Starts connecting; false when the attempt failed at once (state() is
    // then Failed and stateChanged has been emitted) or the link is not
    // Disconnected, Lost or Failed. A timeout of 0 or less waits as long as
    // the channel itself does. One driver may switch between TCP and USB
    // from one link to the next.
    bool connectTcp(const QString &host, quint16 port, int timeoutMs);
    // Starts connecting to the device at path (a device node or a usb: address); as connectTcp().
    bool connectUsb(const QString &path, int timeoutMs);
    // Ends the link on our side, also an attempt under way; the state
    // becomes Disconnected. The channel is closed: a USB device is free for
    // another program at once.
    void disconnectLink();

    // Where the link stands.
    State state() const { return m_state; }
    // Why the link failed or was lost; NoReason otherwise.
    Reason reason() const { return m_reason; }
    // The channel of the last attempt.
    Channel channel() const { return m_channel; }
    // The link is Connected: frames go out.
    bool isUp() const { return m_state == Connected; }
    // What the link is connected to: "127.0.0.1:9100" or the device path.
    QString target() const { return m_target; }
    // The reason in words, for the user (translated).
    QString reasonText() const;
    // A reason in words, for the user (translated).
    static QString reasonText(Reason reason);
    // The state in words, for the user (translated).
    QString stateText() const;

    // The silence after which a connected cutter counts as lost (the
    // driver's watchdog; 30 s unless changed). 0 switches it off.
    void setSilenceLimit(int milliseconds);
    // The limit of setSilenceLimit, in milliseconds.
    int silenceLimit() const;

    // Connect again when a link was lost because the cutter or its cable
    // went away: a USB cutter as soon as the USB device monitor sees the same
    // device come back (by its address, or its vendor and product id for a
    // "usb:VVVV:PPPP" address), a device node that no USB device stands
    // behind (a pseudo-terminal) once its path exists again, a TCP address
    // every retry interval.
    void setReconnect(bool on);
    // Reconnecting is on.
    bool reconnect() const { return m_reconnect; }
    // The wait between attempts to reconnect (at least 100 ms).
    void setReconnectInterval(int milliseconds) { m_reconnectInterval = qMax(100, milliseconds); }

    // Sends a frame on the link; false (and nothing sent) when it is not up.
    bool send(const QByteArray &frame);

signals:
    // The state changed; reason() says why.
    void stateChanged(ZRLink::State state);
    // Every message of the driver, passed on (after the link has acted on it).
    void messageReceived(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text);
    // The classified event of every message (ZRMessages::classify).
    void classified(ZRMessages::Event event, const QString &text);

private:
    void onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text);
    void onTimeout();
    void onDriverDestroyed();
    void tryReconnect();
    void reconnectNow();
    void watchUsbDevices(bool on);
    bool begin(Channel channel, const QString &target, int timeoutMs);
    void setState(State state, Reason reason = NoReason);
    Reason tcpFailureReason() const;
    Reason usbFailureReason() const;
    void abortAttempt();
    void forgetUsbPath();

    QPointer<ZRDeviceInterface> m_driver;
    State m_state = Disconnected;
    Reason m_reason = NoReason;
    Channel m_channel = NoChannel;
    QString m_target;
    QString m_host;
    quint16 m_port = 0;
    int m_timeoutMs = 0;
    QTimer m_deadline;
    QTimer m_reconnectTimer;
    UsbDeviceMonitor *m_monitor = nullptr;
    bool m_reconnect = false;
    int m_reconnectInterval = 1000;
    int m_silenceLimit = -1; // -1: the driver's own
    bool m_ending = false; // an abort of ours is under way
    Q_DISABLE_COPY(ZRLink)
};
