#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTcpSocket;

namespace sim {

// One byte link between the simulated cutter and a driver: a TCP connection
// or the master end of a pseudo-terminal.
class Transport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void write(const QByteArray &bytes) = 0;
    // Ends the link; closed() follows.
    virtual void close() = 0;
    virtual QString name() const = 0;

signals:
    void received(QByteArray bytes);
    void closed();
};

class TcpTransport : public Transport
{
    Q_OBJECT
public:
    explicit TcpTransport(QTcpSocket *socket, QObject *parent = nullptr);
    void write(const QByteArray &bytes) override;
    void close() override;
    QString name() const override { return m_name; }

private:
    QTcpSocket *m_socket;
    QString m_name;
};

// The master end of a pty whose slave is in raw mode. The simulator keeps a
// descriptor of the slave open itself, so that a driver closing and opening
// the slave again does not hang up the master.
class PtyTransport : public Transport
{
    Q_OBJECT
public:
    explicit PtyTransport(QObject *parent = nullptr);
    ~PtyTransport() override;

    // Opens a new pty; false (with errorString) when the system has none to give.
    bool open();
    QString slavePath() const { return m_slavePath; }
    QString errorString() const { return m_error; }

    void write(const QByteArray &bytes) override;
    void close() override;
    QString name() const override { return m_slavePath; }

private:
    void readAvailable();
    void writePending();

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_error;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_pending;
    qsizetype m_pendingOffset = 0;
};

} // namespace sim
