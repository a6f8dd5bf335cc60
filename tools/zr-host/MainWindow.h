#pragma once

#include <QMainWindow>

#include "ZRDeviceInterface.h"

class CloudPanel;
class ConnectionBar;
class JobPanel;
class JogPad;
class QPlainTextEdit;
class SettingsDialog;

// The host's window around one driver object, which it owns.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(ZRDeviceInterface *driver, QWidget *parent = nullptr);
    ~MainWindow() override;

    ZRDeviceInterface *driver() const { return m_driver; }
    ConnectionBar *connectionBar() const { return m_connection; }
    JobPanel *jobPanel() const { return m_job; }
    JogPad *jogPad() const { return m_jog; }
    CloudPanel *cloudPanel() const { return m_cloud; }
    QPlainTextEdit *messageLog() const { return m_log; }
    // The settings dialog, built on first use.
    SettingsDialog *settingsDialog();

public slots:
    void showSettings();

private:
    void onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text);
    void appendLog(const QString &source, const QString &text);

    ZRDeviceInterface *m_driver;
    ConnectionBar *m_connection;
    JobPanel *m_job;
    JogPad *m_jog;
    CloudPanel *m_cloud;
    QPlainTextEdit *m_log;
    SettingsDialog *m_settings = nullptr;
};
