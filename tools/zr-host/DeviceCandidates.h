#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;
class QTimer;

// The device nodes a cutter may sit behind: the serial ports the system
// knows (USB CDC and USB-serial adapters) and USB printer-class nodes. The
// list follows hot-plug: the folders where the nodes appear are watched, and
// a change there refreshes the list.
class DeviceCandidates : public QObject
{
    Q_OBJECT
public:
    struct Node
    {
        QString path;        // e.g. /dev/ttyACM0, /dev/usb/lp0
        QString description; // what the system says about it, may be empty

        bool operator==(const Node &other) const { return path == other.path && description == other.description; }
    };

    // `printerFolders` are searched for printer-class nodes (names "lp" and
    // a number); the defaults are /dev/usb and /dev.
    explicit DeviceCandidates(QObject *parent = nullptr);
    DeviceCandidates(const QStringList &printerFolders, QObject *parent = nullptr);

    QList<Node> nodes() const { return m_nodes; }
    QStringList paths() const;

public slots:
    void refresh();

signals:
    void changed();

private:
    void watch();

    QStringList m_printerFolders;
    QList<Node> m_nodes;
    QFileSystemWatcher *m_watcher;
    QTimer *m_settle;
};
