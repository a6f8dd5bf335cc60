#pragma once

#include "ZRCommonInterface.h"

// The plug-in class and the driver of the ZR-VLT6150MAXCam. The root object
// is a factory; initInstance hands out driver objects with the full catalogue.
class ZRDEVICE_EXPORT ZRVLT6150MAXCam : public ZRCommonInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "ZRVLT6150MAXCam.json")
    Q_INTERFACES(ZRDeviceInterface)
public:
    explicit ZRVLT6150MAXCam(QObject *parent = nullptr);

    ZRDeviceInterface *initInstance() override;
    QList<QString> userProperty() override;
    QList<QString> sysProperty() override;
    void move(int x, int y) override;
    int icon() override;
    void decode_cmd(QString frame) override;
    using ZRCommonInterface::decode_cmd;

    // The model's own rows: tool-holder speeds and pressures, platform offset
    // and feed speed.
    void model_rows(ZRDeviceInterface *driver);
};
