#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "ZRDeviceGlobal.h"

class ZRDeviceProperty;
class NuvelaCloud;

#define ZRDeviceInterface_iid "Zelvor.nuvela.zrdeviceinterface"

// The abstract driver interface a host programs against. Records live as
// dynamic properties of the driver object, each holding a void* to a
// ZRDeviceProperty, in the order in which their keys were first set.
class ZRDEVICE_EXPORT ZRDeviceInterface : public QObject
{
    Q_OBJECT
public:
    enum ZRDeviceStatus {
        DisConnected = 0,
        Idle = 1,
        Working = 2,
        Pause = 3,
        Warning = 4,
        Error = 5
    };
    Q_ENUM(ZRDeviceStatus)

    enum ZRDeviceMessage {
        DevStatus = 0,
        DevTasK = 1,
        Qrcode = 2
    };
    Q_ENUM(ZRDeviceMessage)

    enum ZRDeviceCMDType {
        UnCMD = 0,
        CCMD = 1,
        CMD = 2,
        NUM = 3,
        PLT = 4,
        PPLT = 5,
        QRPLT = 6
    };
    Q_ENUM(ZRDeviceCMDType)

    explicit ZRDeviceInterface(QObject *parent = nullptr);
    ~ZRDeviceInterface() override;

    virtual ZRDeviceInterface *initInstance();
    virtual void setUSBPath(QString path);
    virtual void setIPAddress(QString address);
    virtual bool connectDevice();
    virtual ZRDeviceProperty *property_ptr(const char *key);
    virtual QList<QString> userProperty();
    virtual QList<QString> sysProperty();
    virtual void sendCMD(QByteArray frame);
    virtual void setNuvelaCloud(NuvelaCloud *cloud, QString code);
    virtual void startTask();
    virtual void stopTask();
    virtual void move(int x, int y);
    virtual int icon();
    virtual void setPlt(QString plt);

    static QString buildDate();

    // Stores a record under a key (a dynamic property holding its void*).
    // A record held under that key before stays alive, since a host may still
    // hold its pointer, and is deleted with this object.
    void store_record(const char *key, ZRDeviceProperty *record);
    // Deletes every record held under a key and removes the keys.
    void delete_records();

signals:
    void message(ZRDeviceInterface::ZRDeviceMessage kind, QString text);

private:
    Q_DISABLE_COPY(ZRDeviceInterface)
};

Q_DECLARE_INTERFACE(ZRDeviceInterface, ZRDeviceInterface_iid)
