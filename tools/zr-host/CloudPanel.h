#pragma once

#include <QPointer>
#include <QWidget>

#include "ZRCloudSettings.h"
#include "ZRLink.h"

class NuvelaCloud;
class QLabel;
class QLineEdit;
class QPushButton;
class ZRCloudLink;
class ZRReadRequest;

// The cloud link of the window: API address, WebSocket address, device code
// and token file, a Register button, and the state of the registration and
// of the WebSocket channel.
//
// Once the link to the cutter is up and cloud settings are given, the panel
// reads the cutter's information (DEVICE_INFO) and, when it is in, starts
// the cloud link, so that the registration carries the cutter's own PCB
// number, firmware and id. Register does the same at once while connected.
// The cloud link and its client belong to the window; the panel only drives
// and shows them.
class CloudPanel : public QWidget
{
    Q_OBJECT
public:
    CloudPanel(ZRLink *link, ZRCloudLink *cloud, QWidget *parent = nullptr);
    ~CloudPanel() override;

    void setSettings(const ZRCloudSettings &settings);
    ZRCloudSettings settings() const;

    QPushButton *registerButton() const { return m_register; }
    QString registrationText() const;
    QString channelText() const;
    // Null until the first registration.
    NuvelaCloud *client() const;

public slots:
    // Registers now; refused (with the reason shown) unless connected and
    // the settings and token are usable.
    bool registerDevice();
    void chooseTokenFile();

signals:
    // A line for the message log.
    void logLine(const QString &text);

private:
    void onLinkState(ZRLink::State state);
    void readDeviceInfo();
    void refreshRegistration();
    void refreshTokenSource();

    ZRLink *m_link;
    QPointer<ZRCloudLink> m_cloud;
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
    QString m_registeredCode; // the code of the registration under way
    int m_shownId = -1;       // the cloud id last written to the log
    QPointer<ZRReadRequest> m_infoRead;
};
