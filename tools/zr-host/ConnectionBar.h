#pragma once

#include <QWidget>

#include "ConnectionMemory.h"
#include "ZRLink.h"

class DeviceCandidates;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

// Names the channel (TCP address and port, or a USB device node from the
// list of candidates or typed in), connects and disconnects the link, and
// shows its state in words, with the reason when it failed or was lost.
// The channel last connected is remembered for the next run; switching
// between TCP and USB needs no restart.
class ConnectionBar : public QWidget
{
    Q_OBJECT
public:
    enum Channel { Tcp = ConnectionMemory::Tcp, Usb = ConnectionMemory::Usb };

    explicit ConnectionBar(ZRLink *link, QWidget *parent = nullptr);

    void setChannel(Channel channel);
    Channel channel() const;
    void setTcpAddress(const QString &address, int port);
    void setUsbPath(const QString &path);
    // How long a connection attempt may take before it counts as failed.
    void setConnectTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    QPushButton *connectButton() const { return m_connect; }
    QPushButton *disconnectButton() const { return m_disconnect; }
    QComboBox *deviceList() const { return m_device; }
    DeviceCandidates *candidates() const { return m_candidates; }
    QString statusText() const;
    ZRLink::State state() const { return m_link->state(); }

public slots:
    void connectDevice();
    void disconnectDevice();

private:
    void refreshState();
    void refreshDevices();
    void remember() const;

    ZRLink *m_link;
    DeviceCandidates *m_candidates;
    QComboBox *m_channel;
    QStackedWidget *m_fields;
    QLineEdit *m_address;
    QSpinBox *m_port;
    QComboBox *m_device;
    QPushButton *m_connect;
    QPushButton *m_disconnect;
    QLabel *m_light;
    QLabel *m_state;
    QString m_target; // what the last attempt connects to, for the texts
    int m_timeoutMs = 5000;
};
