// Cloud WebSocket channel: one socket per driver, addressed by the device
// code; every new text from the cloud asks for a job report.
#include "ZRCommonInterface.h"
#include "ZRDeviceTexts.h"
#include "ZRDeviceLog.h"
#include "ZRDriverScope.h"

#include <QDebug>
#include <QJsonObject>
#include <QMetaObject>
#include <QUrl>
#include <QWebSocket>

#include "NuvelaCloud.h"
#include "ZRDeviceProperty.h"

namespace {
// Largest message (and frame) the cloud may send; a larger one closes the
// channel with "too much data" and is dropped.
constexpr qint64 MaxIncomingMessage = 1024 * 1024;
} // namespace

void ZRCommonInterface::connect_websocket()
{
    if (!m_websocket) {
        m_websocket = new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr);
        m_websocket->setMaxAllowedIncomingMessageSize(MaxIncomingMessage);
        m_websocket->setMaxAllowedIncomingFrameSize(MaxIncomingMessage);
        connect(m_websocket, SIGNAL(connected()), this, SLOT(slot_websocket_connected()));
        connect(m_websocket, SIGNAL(disconnected()), this, SLOT(slot_websocket_disconnected()));
        // Qt 6.5 renamed the socket's error signal; take whichever this Qt has.
        const QMetaObject *meta = m_websocket->metaObject();
        if (meta->indexOfSignal("error(QAbstractSocket::SocketError)") >= 0)
            connect(m_websocket, SIGNAL(error(QAbstractSocket::SocketError)), this,
                    SLOT(slot_websocket_error(QAbstractSocket::SocketError)));
        else
            connect(m_websocket, SIGNAL(errorOccurred(QAbstractSocket::SocketError)), this,
                    SLOT(slot_websocket_error(QAbstractSocket::SocketError)));
        connect(m_websocket, SIGNAL(textMessageReceived(QString)), this,
                SLOT(slot_websocket_text_received(QString)));
    }

    ZRDeviceProperty *record = property_ptr("DEVICE_CLOUD");
    if (!record || !m_cloud)
        return;
    const QString code = record->value().toJsonObject().value(QStringLiteral("code")).toString();
    // The code is one path segment: a "/", "?" or "#" in it cannot change
    // where the address leads (letters, digits, "-", ".", "_" and "~" stay as
    // they are). A code that is a dot segment would, encoded or not, and
    // opens nothing.
    if (code == QLatin1String(".") || code == QLatin1String("..")) {
        qCDebug(lcZRDevice) << "ZRCommonInterface::connect_websocket" << "device code" << code
                            << "is no path segment, channel not opened";
        return;
    }
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(code));
    const QString address = QStringLiteral("%1%2/Device/").arg(m_cloud->ws(), segment);
    m_websocket->open(QUrl(address, QUrl::TolerantMode));
}

void ZRCommonInterface::slot_websocket_connected()
{
    const ZRDriverScope scope(this, m_websocket);
    emit message(DevStatus, QString(ZRDeviceTexts::WebSocketConnected));
}

void ZRCommonInterface::slot_websocket_disconnected()
{
    const ZRDriverScope scope(this, m_websocket);
    if (m_websocket && m_websocket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        qCDebug(lcZRDevice) << "ZRCommonInterface::slot_websocket_disconnected"
                            << "message larger than" << MaxIncomingMessage << "bytes dropped";
    emit message(DevStatus, QString(ZRDeviceTexts::WebSocketDisconnected));
}

void ZRCommonInterface::slot_websocket_error(QAbstractSocket::SocketError)
{
    const ZRDriverScope scope(this, m_websocket);
    qCDebug(lcZRDevice) << "ZRCommonInterface::slot_websocket_error";
    emit message(DevStatus, QString(ZRDeviceTexts::WebSocketError));
}

// The cloud's texts are not interpreted: any text that differs from the one
// before asks for a fresh job report.
void ZRCommonInterface::slot_websocket_text_received(const QString &message)
{
    const ZRDriverScope scope(this, m_websocket);
    qCDebug(lcZRDevice) << "ZRCommonInterface::slot_websocket_text_received" << message;
    if (message == m_lastWebsocketMessage)
        return;
    m_lastWebsocketMessage = message;
    device_task_to_cloud();
}
