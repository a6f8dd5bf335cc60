#pragma once

#include <QString>

class QPluginLoader;
class ZRDeviceInterface;

// Loads the driver plug-in the way a host application does: the plug-in
// file through the Qt plug-in loader, the root object cast to the driver
// interface, then one driver object from initInstance.
class DriverLoader
{
public:
    DriverLoader();
    ~DriverLoader();

    // The plug-in file beside the application.
    static QString defaultPluginPath();

    // Returns a new driver object owned by the caller, or null with
    // errorString() set. The root object stays with the loader.
    ZRDeviceInterface *createDriver(const QString &pluginPath);
    QString errorString() const { return m_error; }

private:
    QPluginLoader *m_loader = nullptr;
    QString m_error;

    Q_DISABLE_COPY(DriverLoader)
};
