#pragma once

#include <QObject>
#include <QPointer>

#include "ZRCommonInterface.h"

// The one rule by which the driver survives a host that deletes it from a
// notification.
//
// Every way into the driver that can lead out to host code opens a scope: the
// slots of the USB channel, the TCP socket and the WebSocket, the device timer,
// the cloud's reply handlers, and the host operations that notify (a message,
// a record's valueChanged, replied or retStatus, a channel write that fails).
// After each call that may reach host code the code goes on only while the
// scope says the driver lives; otherwise it returns at once and touches
// nothing of the driver.
//
// A slot names the channel whose signal it runs in. A driver deleted while
// that signal is on the stack leaves the channel to the event loop
// (deleteLater) instead of deleting it under its own feet.
class ZRDriverScope
{
public:
    explicit ZRDriverScope(ZRCommonInterface *driver, QObject *signalling = nullptr)
        : m_driver(driver)
        , m_signalling(signalling)
    {
        if (signalling)
            driver->m_signalling.append(signalling);
    }
    ~ZRDriverScope()
    {
        if (m_signalling && m_driver)
            m_driver->m_signalling.removeOne(m_signalling);
    }

    // False once the driver has been deleted.
    bool alive() const { return !m_driver.isNull(); }
    explicit operator bool() const { return alive(); }

private:
    QPointer<ZRCommonInterface> m_driver;
    QObject *m_signalling;
    Q_DISABLE_COPY(ZRDriverScope)
};
