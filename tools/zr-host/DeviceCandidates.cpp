#include "DeviceCandidates.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QTimer>

#include <algorithm>

namespace {
// A plugged device brings several nodes within a few milliseconds; one
// refresh after they settle sees them all.
constexpr int SettleMs = 200;
} // namespace

DeviceCandidates::DeviceCandidates(QObject *parent)
    : DeviceCandidates({QStringLiteral("/dev/usb"), QStringLiteral("/dev")}, parent)
{
}

DeviceCandidates::DeviceCandidates(const QStringList &printerFolders, QObject *parent)
    : QObject(parent)
    , m_printerFolders(printerFolders)
    , m_watcher(new QFileSystemWatcher(this))
    , m_settle(new QTimer(this))
{
    m_settle->setSingleShot(true);
    m_settle->setInterval(SettleMs);
    connect(m_settle, &QTimer::timeout, this, &DeviceCandidates::refresh);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, qOverload<>(&QTimer::start));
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
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        QString description = port.description();
        if (description.isEmpty())
            description = port.manufacturer();
        nodes.append({port.systemLocation(), description});
    }
    static const QRegularExpression printerName(QStringLiteral("^lp[0-9]+$"));
    for (const QString &folder : std::as_const(m_printerFolders)) {
        const QDir dir(folder);
        const QStringList names = dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names) {
            if (!printerName.match(name).hasMatch())
                continue;
            const QString path = dir.filePath(name);
            if (std::none_of(nodes.cbegin(), nodes.cend(), [&](const Node &n) { return n.path == path; }))
                nodes.append({path, tr("USB printer-class device")});
        }
    }
    std::sort(nodes.begin(), nodes.end(), [](const Node &a, const Node &b) { return a.path < b.path; });
    watch();
    if (nodes == m_nodes)
        return;
    m_nodes = nodes;
    emit changed();
}

// A folder that appears later (/dev/usb with the first printer) is picked up
// through its parent's change.
void DeviceCandidates::watch()
{
    QStringList wanted;
    for (const QString &folder : std::as_const(m_printerFolders)) {
        if (QDir(folder).exists()) {
            wanted << folder;
            continue;
        }
        const QString parent = QFileInfo(folder).absolutePath();
        if (QDir(parent).exists())
            wanted << parent;
    }
    wanted.removeDuplicates();
    const QStringList watched = m_watcher->directories();
    for (const QString &folder : std::as_const(wanted))
        if (!watched.contains(folder))
            m_watcher->addPath(folder);
}
