#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

namespace zrusb {

// One open (or opening) link behind a UsbChannel. A backend lives in the
// channel's thread and emits only there, never from inside open() or send().
// It may be deleted from inside any of its own signals.
class UsbBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts opening; status(1), or status(2) then status(0), follows.
    virtual void open() = 0;
    // Queues one frame; its failure is reported from the event loop.
    virtual void send(const QString &text) = 0;
    // Ends the link at once and for good, silently: the device is free for
    // the next backend when this returns. Safe inside the backend's signals.
    virtual void shutdown() = 0;

signals:
    void status(int status);
    void received(QByteArray data);
    void written(QByteArray data);

protected:
    // A failed link ends as error, then down, so that a host may correct the
    // path and connect again; nothing follows once a handler of the error has
    // deleted the backend.
    void reportFailure()
    {
        const QPointer<UsbBackend> alive(this);
        emit status(2);
        if (alive)
            emit status(0);
    }
};

// How many bytes a backend hands on per turn of the event loop at most, so
// that a device that never stops sending cannot hold the loop.
constexpr qsizetype ReadBudget = 64 * 1024;
// UTF-16 units encoded per write chunk.
constexpr qsizetype WriteChunkUnits = 16 * 1024;

} // namespace zrusb
