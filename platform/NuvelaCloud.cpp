#include "NuvelaCloud.h"

NuvelaCloud::NuvelaCloud(QObject *parent) : QObject(parent) {}
NuvelaCloud::~NuvelaCloud() = default;
QString NuvelaCloud::ws() { return m_wsBase; }
void NuvelaCloud::customRequest(const QString &, QByteArray, QJsonObject, Callback) {}
void NuvelaCloud::setApiBase(const QUrl &base) { m_apiBase = base; }
void NuvelaCloud::setWsBase(const QString &base) { m_wsBase = base; }
void NuvelaCloud::setToken(const QString &token) { m_token = token; }
void NuvelaCloud::setTimeout(int milliseconds) { m_timeout = milliseconds; }
