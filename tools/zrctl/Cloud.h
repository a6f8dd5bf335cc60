#pragma once

#include <QList>
#include <QString>

#include "Arguments.h"
#include "NuvelaCloud.h"

// The bearer token: from the file given with --cloud-token-file, else from
// ZR_CLOUD_TOKEN, else none. A token file that others may read is refused.
// The error names the file, never what it holds.
bool readCloudToken(const CloudOptions &options, QString *token, QString *error);

// The cloud client as zrctl hands it to the driver: the library's client,
// which also keeps count of the requests still waiting for their answer and
// remembers how each one ended, so that zrctl knows when the registration
// has settled and when the work record has left.
class CloudClient : public NuvelaCloud
{
    Q_OBJECT
public:
    struct Outcome
    {
        QByteArray method;
        QString path;
        int status = 0; // HTTP status; 0 when no HTTP answer came
    };

    explicit CloudClient(const CloudOptions &options, const QString &token, QObject *parent = nullptr);

    void customRequest(const QString &path, QByteArray method, QJsonObject body, Callback callback) override;

    int pending() const { return m_pending; }
    int sent() const { return m_sent; }
    QList<Outcome> outcomes() const { return m_outcomes; }
    // The last outcome of method and path; status -1 when none has come yet.
    Outcome last(const QByteArray &method, const QString &path) const;

signals:
    void answered(const QByteArray &method, const QString &path, int status);

private:
    int m_pending = 0;
    int m_sent = 0;
    QList<Outcome> m_outcomes;
};
