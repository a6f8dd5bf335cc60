#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal. The handler only writes one
// byte to a pipe; everything else happens in the event loop.
class Interrupt : public QObject
{
    Q_OBJECT
public:
    explicit Interrupt(QObject *parent = nullptr);
    ~Interrupt() override;

signals:
    void interrupted(int signalNumber);

private:
    void drainPipe();
    QSocketNotifier *m_notifier = nullptr;
};
