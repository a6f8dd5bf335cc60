/*
 * Merges the devices of the USB library's monitor with the system's serial ports into one list
 * sorted by path. Each device the monitor adds or removes runs refresh, which builds the list anew
 * and emits changed only when it differs from the one kept.
 */
#include "DeviceCandidates.h"

#include <QSerialPortInfo>

#include <algorithm>

#include "UsbChannel.h"

DeviceCandidates::DeviceCandidates(UsbDeviceMonitor *monitor, QObject *parent)
    : QObject(parent)
    , m_monitor(monitor)
{
    if (!m_monitor) {
        m_monitor = new UsbDeviceMonitor(this);
        m_monitor->start();
    }
    connect(m_monitor, &UsbDeviceMonitor::deviceAdded, this, &DeviceCandidates::refresh);
    connect(m_monitor, &UsbDeviceMonitor::deviceRemoved, this, &DeviceCandidates::refresh);
    // This first fill comes before a caller can connect to changed, so the owner has to read the
    // list once itself.
    refresh();
}

QStringList DeviceCandidates::paths() const
{
    QStringList paths;
    for (const Node &node : m_nodes)
        paths << node.path;
    return paths;
}

void DeviceCandidates::refresh()
{
    QList<Node> nodes;
    const QList<UsbChannel::Candidate> devices = m_monitor->devices();
    for (const UsbChannel::Candidate &device : devices)
        nodes.append({device.path, device.description, device.accessible ? QString() : device.accessProblem});
    // Serial ports the USB library does not count as a cutter's (a built-in
    // port, an adapter of another maker) may still have one behind them.
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        const QString path = port.systemLocation();
        // For a path in both sources the library's entry stays, since it carries the access
        // problem.
        if (std::any_of(nodes.cbegin(), nodes.cend(), [&](const Node &n) { return n.path == path; }))
            continue;
        QString description = port.description();
        if (description.isEmpty())
            description = port.manufacturer();
        nodes.append({path, description, QString()});
    }
    // Sorted before the comparison, so that a mere change in the order of discovery does not count
    // as a change.
    std::sort(nodes.begin(), nodes.end(), [](const Node &a, const Node &b) { return a.path < b.path; });
    if (nodes == m_nodes)
        return;
    m_nodes = nodes;
    emit changed();
}
