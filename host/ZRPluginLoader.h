#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "ZRHostGlobal.h"

class QPluginLoader;
class ZRDeviceInterface;

// Finds and loads the driver plug-in the way every host should, and makes
// driver objects from it.
//
// The plug-in file is looked for, in this order: the hint (a file, or a
// folder holding the plug-in; relative paths are taken from the current
// folder), the file or folder in $ZR_PLUGIN, the folder of the program, the
// folder ../lib beside it (and ../lib/<multiarch>), the folder this host
// library was loaded from, and the library folder the SDK was installed
// into. The first file that exists is taken.
class ZRHOST_EXPORT ZRPluginLoader
{
    Q_DECLARE_TR_FUNCTIONS(ZRPluginLoader)
public:
    ZRPluginLoader();
    ~ZRPluginLoader();

    // The plug-in's file name on this platform ("ZR-VLT6150MAXCam.so").
    static QString fileName();
    // Every place looked at, in order (absolute paths).
    static QStringList candidates(const QString &hint = {});
    // The first candidate that exists; empty when none does.
    static QString locate(const QString &hint = {});

    // Loads the plug-in: the file given, else locate(). False with
    // errorString() naming the path and the loader's reason.
    bool load(const QString &file = {});
    bool isLoaded() const { return m_root != nullptr; }
    // The file loaded (or last tried).
    QString pluginFile() const { return m_file; }
    QString errorString() const { return m_error; }

    // A new driver object, owned by the caller; null (with errorString) when
    // the plug-in is not loaded or made none. The plug-in stays loaded for
    // as long as the process runs, since driver objects may outlive this
    // loader.
    ZRDeviceInterface *createDriver();

private:
    QPluginLoader *m_loader = nullptr;
    ZRDeviceInterface *m_root = nullptr;
    QString m_file;
    QString m_error;
    Q_DISABLE_COPY(ZRPluginLoader)
};
