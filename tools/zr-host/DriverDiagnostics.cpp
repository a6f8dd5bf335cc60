#include "DriverDiagnostics.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstring>

namespace {
// The handler is a plain function that any thread may call.
QMutex instanceLock;
DriverDiagnostics *instance = nullptr;
QtMessageHandler previousHandler = nullptr;

// The category filter: the rules in force (QT_LOGGING_RULES, a
// qtlogging.ini, the application's own) decide every category, then the
// driver's debug and info lines are switched as asked. Other rules stay as
// they were, which a second set of filter rules would replace.
QLoggingCategory::CategoryFilter previousFilter = nullptr;
std::atomic<bool> driverLinesOn{false};

void filterCategory(QLoggingCategory *category)
{
    if (previousFilter)
        previousFilter(category);
    if (std::strcmp(category->categoryName(), DriverDiagnostics::Category) == 0) {
        const bool on = driverLinesOn.load();
        category->setEnabled(QtDebugMsg, on);
        category->setEnabled(QtInfoMsg, on);
    }
}
} // namespace

DriverDiagnostics::DriverDiagnostics(QObject *parent)
    : QObject(parent)
{
    QMutexLocker locker(&instanceLock);
    // A second object (a second window) takes the lines over until it goes;
    // the handler and the filter are installed once.
    m_outer = instance;
    instance = this;
    if (m_outer)
        return;
    previousHandler = qInstallMessageHandler(&DriverDiagnostics::handle);
    locker.unlock();
    driverLinesOn = false;
    previousFilter = QLoggingCategory::installFilter(&filterCategory);
}

DriverDiagnostics::~DriverDiagnostics()
{
    QMutexLocker locker(&instanceLock);
    instance = m_outer;
    if (m_outer)
        return;
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    locker.unlock();
    QLoggingCategory::installFilter(previousFilter);
    previousFilter = nullptr;
}

void DriverDiagnostics::setEnabled(bool enabled)
{
    // Debug and info lines only: the driver's warnings stay on. Installing
    // the filter again applies it to every category that exists.
    driverLinesOn = enabled;
    QLoggingCategory::installFilter(&filterCategory);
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
