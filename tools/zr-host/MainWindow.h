#pragma once

#include <QMainWindow>

#include "ZRDeviceInterface.h"
#include "ZRLink.h"

class CloudPanel;
class ConnectionBar;
class DriverDiagnostics;
class JobPanel;
class JogPad;
class QAction;
class QPlainTextEdit;
class SettingsDialog;
class ZRCloudLink;
class ZRJob;

// The host's window around one driver object, which it owns: the link and
// the job of the host library on that driver, the connection bar, the job
// panel with its preview, the jog pad, the cloud panel and the message log
// (link events, QR codes, cloud channel, and the driver's diagnostics when
// they are switched on).
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(ZRDeviceInterface *driver, QWidget *parent = nullptr);
    ~MainWindow() override;

    ZRDeviceInterface *driver() const { return m_driver; }
    ZRLink *link() const { return m_link; }
    ZRJob *job() const { return m_job; }
    ZRCloudLink *cloudLink() const { return m_cloudLink; }
    ConnectionBar *connectionBar() const { return m_connection; }
    JobPanel *jobPanel() const { return m_jobPanel; }
    JogPad *jogPad() const { return m_jog; }
    CloudPanel *cloudPanel() const { return m_cloud; }
    QPlainTextEdit *messageLog() const { return m_log; }
    DriverDiagnostics *diagnostics() const { return m_diagnostics; }
    QAction *diagnosticsAction() const { return m_diagnosticsAction; }
    // The settings dialog, built on first use.
    SettingsDialog *settingsDialog();

public slots:
    void showSettings();
    void showAbout();

private:
    void onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text);
    void onLinkState(ZRLink::State state);
    void appendLog(const QString &source, const QString &text);

    ZRDeviceInterface *m_driver;
    DriverDiagnostics *m_diagnostics;
    ZRLink *m_link;
    ZRJob *m_job;
    ZRCloudLink *m_cloudLink;
    ConnectionBar *m_connection;
    JobPanel *m_jobPanel;
    JogPad *m_jog;
    CloudPanel *m_cloud;
    QPlainTextEdit *m_log;
    QAction *m_diagnosticsAction;
    SettingsDialog *m_settings = nullptr;
};
