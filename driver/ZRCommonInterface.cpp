// Construction, destruction, language and record lookup of the shared driver.
#include "ZRCommonInterface.h"

#include <QCoreApplication>
#include <QLocale>

#include "NuvelaCloud.h"
#include "RecordPointer.h"
#include "ZRDeviceProperty.h"

ZRCommonInterface::ZRCommonInterface(QObject *parent)
    : ZRDeviceInterface(parent)
{
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    systemLanguage();
    connect(&m_deviceTimer, SIGNAL(timeout()), this, SLOT(slot_device_timer()));
}

ZRCommonInterface::~ZRCommonInterface()
{
    // The links go down silently: no slot of a half-destroyed driver runs,
    // and a channel whose signal is being delivered right now (a handler
    // deleted the driver) goes once that signal has returned.
    link_down(ChannelEnd::Release, DisConnected, QString());
    delete_records();
}

// The system's locale, whatever default the host has set for its own use.
void ZRCommonInterface::systemLanguage()
{
    const QString name = QLocale::system().name();
    if (name == QLatin1String("ja_JP"))
        m_language = QStringLiteral("ja_JP");
    else if (name == QLatin1String("zh_CN"))
        m_language = QLatin1String("");
    else
        m_language = QStringLiteral("en_US");
}

void ZRCommonInterface::load_translation(const QString &pattern)
{
    const QString file = pattern.arg(m_language, 0, QLatin1Char(' '));
    if (!QCoreApplication::instance())
        return;
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    (void)m_translator.load(file, dir);
    QCoreApplication::installTranslator(&m_translator);
}

ZRDeviceInterface *ZRCommonInterface::initInstance()
{
    auto *driver = new ZRCommonInterface;
    init157(driver);
    return driver;
}

ZRDeviceProperty *ZRCommonInterface::property_ptr(const char *key)
{
    return zr::recordFromVariant(property(key));
}

QList<QString> ZRCommonInterface::userProperty()
{
    return {QStringLiteral("WORK_MODE"), QStringLiteral("SPEED"), QStringLiteral("PRESSURE"),
            QStringLiteral("CAMERA_OFFSET"), QStringLiteral("CAMERA_OFFSET"),
            QStringLiteral("SP1"), QStringLiteral("SP2")};
}

void ZRCommonInterface::set_watchdog_limit(int milliseconds)
{
    m_watchdogLimit = milliseconds;
}

void ZRCommonInterface::set_cloud_retry_interval(int milliseconds)
{
    m_cloudRetryInterval = milliseconds;
}
