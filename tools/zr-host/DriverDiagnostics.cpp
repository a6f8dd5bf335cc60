#include "DriverDiagnostics.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#include <cstring>

namespace {
// The handler is a plain function that any thread may call.
QMutex instanceLock;
DriverDiagnostics *instance = nullptr;
QtMessageHandler previousHandler = nullptr;
} // namespace

DriverDiagnostics::DriverDiagnostics(QObject *parent)
    : QObject(parent)
{
    QMutexLocker locker(&instanceLock);
    Q_ASSERT(!instance);
    instance = this;
    m_previous = qInstallMessageHandler(&DriverDiagnostics::handle);
    previousHandler = m_previous;
    locker.unlock();
    setEnabled(false);
}

DriverDiagnostics::~DriverDiagnostics()
{
    QMutexLocker locker(&instanceLock);
    qInstallMessageHandler(m_previous);
    instance = nullptr;
    previousHandler = nullptr;
}

void DriverDiagnostics::setEnabled(bool enabled)
{
    // Debug and info lines only: the driver's warnings stay on.
    const QString value = enabled ? QStringLiteral("true") : QStringLiteral("false");
    QLoggingCategory::setFilterRules(QStringLiteral("zr.device.debug=%1\nzr.device.info=%1").arg(value));
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged(enabled);
}

void DriverDiagnostics::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QMutexLocker locker(&instanceLock);
    if (type != QtFatalMsg && instance && context.category && std::strcmp(context.category, Category) == 0) {
        // Queued, so that a widget showing the line may log without coming back here.
        DriverDiagnostics *target = instance;
        QMetaObject::invokeMethod(target, [target, text] { emit target->line(text); }, Qt::QueuedConnection);
        return;
    }
    QtMessageHandler previous = previousHandler;
    locker.unlock();
    // Qt hands out its default handler when none was installed before.
    if (previous)
        previous(type, context, text);
}
