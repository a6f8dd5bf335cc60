/*
 * Builds an ordered list of plug-in paths, takes the first that is a file, loads it through
 * QPluginLoader and casts its root object to the driver interface. load() must succeed before
 * createDriver(), which asks that root object for new drivers. Both share the root pointer and the
 * error text; load() resets them at its start, so a failed load leaves isLoaded() false even when
 * an earlier one had worked.
 */
#include "ZRPluginLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include "ZRDeviceInterface.h"

#include <dlfcn.h>

#ifndef ZR_PLUGIN_FILE_NAME
#  define ZR_PLUGIN_FILE_NAME "ZR-VLT6150MAXCam.so"
#endif
#ifndef ZR_INSTALL_LIBDIR
#  define ZR_INSTALL_LIBDIR ""
#endif
#ifndef ZR_LIBRARY_ARCHITECTURE
#  define ZR_LIBRARY_ARCHITECTURE ""
#endif

ZRPluginLoader::ZRPluginLoader() = default;

ZRPluginLoader::~ZRPluginLoader()
{
    // Not unloaded: driver objects made here may outlive the loader.
    delete m_loader;
}

QString ZRPluginLoader::fileName()
{
    return QStringLiteral(ZR_PLUGIN_FILE_NAME);
}

// A path naming a folder stands for the plug-in file inside it.
static QString asPluginFile(const QString &path)
{
    // A path that does not exist is no folder either, so it is kept as a file path and drops out
    // later at an isFile() test.
    const QFileInfo info(path);
    if (info.isDir())
        return QDir(info.absoluteFilePath()).filePath(ZRPluginLoader::fileName());
    return info.absoluteFilePath();
}

// The folder this library was loaded from: the SDK's lib folder, wherever
// the prefix was moved to.
static QString ownFolder()
{
    Dl_info info;
    // The address of this very function identifies the library it lives in. An empty result is
    // skipped by add().
    if (::dladdr(reinterpret_cast<void *>(&ownFolder), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

QStringList ZRPluginLoader::candidates(const QString &hint)
{
    QStringList list;
    auto add = [&list](const QString &path) {
        if (path.isEmpty())
            return;
        // cleanPath() folds "..", so /opt/x/bin/../lib and /opt/x/lib count as one entry, which
        // keeps its first rank.
        const QString file = QDir::cleanPath(asPluginFile(path));
        if (!list.contains(file))
            list << file;
    };
    add(hint);
    add(qEnvironmentVariable("ZR_PLUGIN"));
    // Beside the program, then in the lib folder beside its bin folder.
    if (QCoreApplication::instance()) {
        // applicationDirPath() needs the application object; without one these folders are left
        // out.
        const QString dir = QCoreApplication::applicationDirPath();
        add(dir);
        add(dir + QStringLiteral("/../lib"));
        if (!QStringLiteral(ZR_LIBRARY_ARCHITECTURE).isEmpty())
            add(dir + QStringLiteral("/../lib/" ZR_LIBRARY_ARCHITECTURE));
    }
    add(ownFolder());
    add(QStringLiteral(ZR_INSTALL_LIBDIR));
    return list;
}

QString ZRPluginLoader::locate(const QString &hint)
{
    for (const QString &file : candidates(hint))
        if (QFileInfo(file).isFile())
            return file;
    return QString();
}

bool ZRPluginLoader::load(const QString &file)
{
    m_root = nullptr;
    m_error.clear();
    m_file = file.isEmpty() ? locate() : asPluginFile(file);
    if (m_file.isEmpty()) {
        m_error = tr("The driver plug-in %1 was not found; looked in: %2")
                      .arg(fileName(), candidates().join(QLatin1String(", ")));
        return false;
    }
    if (!QFileInfo(m_file).isFile()) {
        m_error = tr("The driver plug-in %1 does not exist.").arg(m_file);
        return false;
    }
    delete m_loader;
    m_loader = new QPluginLoader(m_file);
    QObject *root = m_loader->instance();
    if (!root) {
        m_error = tr("Cannot load the driver plug-in %1: %2").arg(m_file, m_loader->errorString());
        return false;
    }
    // Null when the file is a Qt plug-in with some other root type.
    m_root = qobject_cast<ZRDeviceInterface *>(root);
    if (!m_root) {
        m_error = tr("%1 is not a cutter driver plug-in.").arg(m_file);
        return false;
    }
    return true;
}

ZRDeviceInterface *ZRPluginLoader::createDriver()
{
    if (!m_root) {
        // A reason left by load() says more than this general text, so it is kept.
        if (m_error.isEmpty())
            m_error = tr("No driver plug-in is loaded.");
        return nullptr;
    }
    ZRDeviceInterface *driver = m_root->initInstance();
    if (!driver)
        m_error = tr("The plug-in %1 made no driver object.").arg(m_file);
    return driver;
}
