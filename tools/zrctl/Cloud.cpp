/*
 * Obtains the bearer token and wraps the library's cloud client so that its traffic can be
 * followed. The token is read first and handed to the client's constructor. After that each
 * request raises the pending count, and its answer records an outcome, lowers the count and raises
 * a signal. Callers can wait on the count and then look up how a given request ended.
 */
#include "Cloud.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <sys/stat.h>

bool readCloudToken(const CloudOptions &options, QString *token, QString *error)
{
    // Without a file the result is true even when the variable is unset, so an empty token is not
    // an error here.
    if (options.tokenFile.isEmpty()) {
        *token = qEnvironmentVariable("ZR_CLOUD_TOKEN").trimmed();
        return true;
    }
    const QString &path = options.tokenFile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the token file %1: %2").arg(path, file.errorString());
        return false;
    }
    struct stat info;
    if (::fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("the token file %1 is not a regular file").arg(path);
        return false;
    }
    // One group or other bit is enough to refuse: 0640 fails, 0600 and 0400 pass.
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        *error = QStringLiteral("the token file %1 is open to other users; make it readable by its owner only "
                                "(chmod 600 %1)").arg(path);
        return false;
    }
    // A token is one line; a final line break is not part of it.
    *token = QString::fromUtf8(file.read(64 * 1024)).trimmed();
    if (token->isEmpty()) {
        *error = QStringLiteral("the token file %1 is empty").arg(path);
        return false;
    }
    // Trimming has removed the outer breaks, so one found here lies between two pieces of text.
    if (token->contains(QLatin1Char('\n')) || token->contains(QLatin1Char('\r'))) {
        token->clear();
        *error = QStringLiteral("the token file %1 holds more than one line").arg(path);
        return false;
    }
    return true;
}

CloudClient::CloudClient(const CloudOptions &options, const QString &token, QObject *parent)
    : NuvelaCloud(parent)
{
    setApiBase(QUrl(options.api));
    setWsBase(options.ws);
    setToken(token);
    setTimeout(options.timeoutMs);
}

void CloudClient::customRequest(const QString &path, QByteArray method, QJsonObject body, Callback callback)
{
    ++m_pending;
    ++m_sent;
    qDebug().noquote() << "zrctl: cloud request" << method << path;
    NuvelaCloud::customRequest(path, method, std::move(body),
                               [this, path, method, callback = std::move(callback)](QNetworkReply *reply, bool ok) {
        // Without an HTTP answer the attribute is invalid and toInt() gives 0, which last() keeps
        // apart from its own -1.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_outcomes.append({method, path, status});
        // The driver's handler runs first: a request it sends from there is
        // counted before this one is taken off, so the count does not touch
        // zero in between.
        if (callback)
            callback(reply, ok);
        --m_pending;
        qDebug().noquote() << "zrctl: cloud answer" << method << path << status;
        emit answered(method, path, status);
    });
}

CloudClient::Outcome CloudClient::last(const QByteArray &method, const QString &path) const
{
    // Searches from the newest, so a repeated request reports its latest answer, say 200 after an
    // earlier 500.
    for (auto it = m_outcomes.crbegin(); it != m_outcomes.crend(); ++it)
        if (it->method == method && it->path == path)
            return *it;
    return {method, path, -1};
}
