#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class UsbDeviceMonitor;

// The devices a cutter may sit behind, for the connection bar's list: what
// the USB library discovers (vendor-class USB cutters, serial and CDC ttys,
// printer-class nodes), and every other serial port the system knows. The
// list follows hot-plug through the USB library's device monitor.
class DeviceCandidates : public QObject
{
    Q_OBJECT
public:
    struct Node
    {
        QString path;        // what the USB link takes: usb:VVVV:PPPP, /dev/ttyACM0, /dev/usb/lp0 ...
        QString description; // for people, may be empty
        QString problem;     // why this user cannot open it now; empty when it can

        bool operator==(const Node &other) const
        {
            return path == other.path && description == other.description && problem == other.problem;
        }
    };

    // Follows `monitor` (which this object does not own) or, without one, a
    // monitor of its own that it starts.
    explicit DeviceCandidates(UsbDeviceMonitor *monitor = nullptr, QObject *parent = nullptr);

    QList<Node> nodes() const { return m_nodes; }
    QStringList paths() const;

public slots:
    void refresh();

signals:
    void changed();

private:
    UsbDeviceMonitor *m_monitor;
    QList<Node> m_nodes;
};
