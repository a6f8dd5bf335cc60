#pragma once

#include <QList>
#include <QObject>
#include <QPluginLoader>
#include <QString>
#include <QVariant>

#include "Arguments.h"
#include "ZRDeviceInterface.h"

class ZRDeviceProperty;

// One driver object from the plug-in and the link it opens, used the way a
// host uses it: records through property_ptr, frames through get_cmd_bytes
// and set_cmd_bytes, sendCMD, and the message signal.
class Session : public QObject
{
    Q_OBJECT
public:
    explicit Session(const Invocation &invocation, QObject *parent = nullptr);
    ~Session() override;

    // Loads the plug-in file and creates the driver object; nothing is sent.
    bool load(QString *error);
    ZRDeviceInterface *driver() const { return m_driver; }
    ZRDeviceProperty *record(const QString &key) const;

    // Opens the link and waits for the driver to report it up.
    bool open(QString *error);
    // Reads the machine information; afterwards simulated() tells whether the
    // cutter is the simulator. False when the cutter does not answer.
    bool identify();
    bool simulated() const { return m_simulated; }

    // Reads records from the cutter and waits for their answers. Returns the
    // records that stayed unanswered within the time-out (their values are
    // left as they were).
    QList<ZRDeviceProperty *> read(const QList<ZRDeviceProperty *> &records);
    // The record whose read frame brings this record's value: itself, or the
    // composite that reads it with its siblings; null for local records.
    ZRDeviceProperty *readSource(ZRDeviceProperty *record) const;

    void send(const QByteArray &frame);
    // Gives queued frames time to leave before the driver goes away.
    void drain();
    // Runs the event loop for a while (frames leave, replies arrive).
    void wait(int milliseconds);

    bool linkLost() const { return !m_lostText.isEmpty(); }
    QString lostText() const { return m_lostText; }
    const Invocation &invocation() const { return m_invocation; }

signals:
    void lost(const QString &text);
    void progressed(const QString &text);
    // The cloud channel's state ("WEB SOCKET CONNECTED." and the like).
    void cloudStatus(const QString &text);

private:
    void onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text);

    Invocation m_invocation;
    QPluginLoader m_loader;
    ZRDeviceInterface *m_driver = nullptr;
    bool m_up = false;
    bool m_simulated = false;
    QString m_lastStatus;
    QString m_lostText;
};
