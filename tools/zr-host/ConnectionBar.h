#pragma once

#include <QWidget>

#include "ZRDeviceInterface.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

// Names the channel (TCP address and port, or a USB device path), starts the
// connection and shows the link state: a light from the "STATUS" record and
// the text of the last link message.
class ConnectionBar : public QWidget
{
    Q_OBJECT
public:
    enum Channel { Tcp = 0, Usb = 1 };

    explicit ConnectionBar(ZRDeviceInterface *driver, QWidget *parent = nullptr);

    void setChannel(Channel channel);
    void setTcpAddress(const QString &address, int port);
    void setUsbPath(const QString &path);

    QPushButton *connectButton() const { return m_connect; }
    QString statusText() const;
    ZRDeviceInterface::ZRDeviceStatus status() const;

public slots:
    void connectDevice();

private:
    void onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text);
    void refreshStatus();

    ZRDeviceInterface *m_driver;
    QComboBox *m_channel;
    QStackedWidget *m_fields;
    QLineEdit *m_address;
    QSpinBox *m_port;
    QLineEdit *m_usbPath;
    QPushButton *m_connect;
    QLabel *m_light;
    QLabel *m_state;
    QLabel *m_text;
};
