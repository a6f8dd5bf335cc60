#include "DriverLoader.h"

#include <QCoreApplication>
#include <QPluginLoader>

#include "ZRDeviceInterface.h"

DriverLoader::DriverLoader() = default;

// The root object belongs to the loaded library; the loader is not unloaded
// here, since driver objects handed out may outlive it.
DriverLoader::~DriverLoader()
{
    delete m_loader;
}

QString DriverLoader::defaultPluginPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ZR-VLT6150MAXCam.so");
}

ZRDeviceInterface *DriverLoader::createDriver(const QString &pluginPath)
{
    delete m_loader;
    m_loader = new QPluginLoader(pluginPath);
    QObject *root = m_loader->instance();
    if (!root) {
        m_error = m_loader->errorString();
        return nullptr;
    }
    auto *factory = qobject_cast<ZRDeviceInterface *>(root);
    if (!factory) {
        m_error = QCoreApplication::translate("DriverLoader",
                                              "The plug-in does not provide the driver interface.");
        return nullptr;
    }
    ZRDeviceInterface *driver = factory->initInstance();
    if (!driver)
        m_error = QCoreApplication::translate("DriverLoader", "The plug-in created no driver.");
    return driver;
}
