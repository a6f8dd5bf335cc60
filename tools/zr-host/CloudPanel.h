#pragma once

#include <QPointer>
#include <QWidget>

#include "CloudSettings.h"
#include "NuvelaCloud.h"
#include "ZRDeviceInterface.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class ZRDeviceProperty;

// The cloud link of the window: API address, WebSocket address, device code
// and token file, a Register button, and the state of the registration and of
// the WebSocket channel.
//
// Once the link to the cutter is up and cloud settings are complete, the
// panel reads the cutter's information (DEVICE_INFO) and, when it is in,
// hands the driver a cloud client, so that the registration carries the
// cutter's own PCB number, firmware and id. Register does the same at once
// while connected. The client is created on first use with `clientOwner` as
// its parent and reconfigured for every registration; the driver keeps using
// the one pointer.
class CloudPanel : public QWidget
{
    Q_OBJECT
public:
    CloudPanel(ZRDeviceInterface *driver, QObject *clientOwner, QWidget *parent = nullptr);

    void setSettings(const CloudSettings &settings);
    CloudSettings settings() const;

    QPushButton *registerButton() const { return m_register; }
    QString registrationText() const;
    QString channelText() const;
    // Null until the first registration.
    NuvelaCloud *client() const { return m_client; }

public slots:
    // Registers now; refused (with the reason shown) unless connected and
    // the settings and token are usable.
    bool registerDevice();
    void chooseTokenFile();

signals:
    // A line for the message log.
    void logLine(const QString &text);

private:
    void onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text);
    void readDeviceInfo();
    void checkDeviceInfo();
    void endInfoWait();
    void refreshRegistration();
    void refreshTokenSource();
    bool linkUp() const;

    ZRDeviceInterface *m_driver;
    QObject *m_clientOwner;
    QPointer<NuvelaCloud> m_client;
    QLineEdit *m_api;
    QLineEdit *m_ws;
    QLineEdit *m_code;
    QLineEdit *m_tokenFile;
    QPushButton *m_browse;
    QPushButton *m_register;
    QLabel *m_tokenSource;
    QLabel *m_registration;
    QLabel *m_channel;
    int m_timeoutMs = 5000;
    QString m_shownId; // the cloud id last written to the log

    // The read of the cutter's information: its fields are marked empty
    // before the read so that the answer shows by a change.
    struct Watch
    {
        ZRDeviceProperty *record;
        QVariant before;
    };
    QList<Watch> m_watches;
    QTimer *m_infoPoll;
    QTimer *m_infoDeadline;
};
