#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebSocket;
class QWebSocketServer;
class CloudHttpFront;

// A fake cloud service on loopback: the device registration and work-record
// resources over HTTP, and the devices' WebSocket channels. It keeps every
// request it receives, and can be told to answer slowly, to fail with a given
// status or to stay silent, and to misbehave the way a hostile or broken
// peer does (a redirect elsewhere, an endless body, an answer that stops
// half-way), so that every branch of a client can be driven.
class CloudSimulator : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QString path;          // without the leading "/"
        QByteArray body;
        bool jsonContentType = false;
        bool bearer = false;     // an "Authorization: Bearer ..." header came along
        bool authorized = false; // it matched the configured token, or none is configured
        QByteArray cookie;       // the "Cookie" header, if one came
        QJsonObject json() const;
    };

    explicit CloudSimulator(QObject *parent = nullptr);
    ~CloudSimulator() override;

    // Listens on 127.0.0.1 only; port 0 picks a free one.
    bool listen(quint16 httpPort = 0, quint16 wsPort = 0);
    quint16 httpPort() const;
    quint16 wsPort() const;
    QUrl apiBase() const;
    QString wsBase() const;

    // Requests without "Authorization: Bearer <token>" are answered 401.
    // Only a hash of the token is kept.
    void setToken(const QString &token);
    // Every answer waits this long.
    void setDelay(int milliseconds);
    // Every ordinary answer sets this many cookies, with names new each time.
    void setCookies(int count);
    // The next `times` requests (all of them when negative) to method and
    // path get `status`; status 0 means no answer at all, the request stays
    // open until the client gives up.
    void setOverride(const QByteArray &method, const QString &path, int status, int times = -1);
    // The next `times` requests to method and path are sent elsewhere with
    // `status` and "Location: <location>", the location written as given.
    void setRedirect(const QByteArray &method, const QString &path, const QByteArray &location,
                     int status = 307, int times = -1);
    // ... get a 200 answer whose JSON body, holding "id" 7, is `bytes` long,
    // announced by Content-Length or, when `announced` is false, ended only
    // by closing the connection. The body is streamed, so even a huge one
    // costs the simulator little.
    void setOversizedAnswer(const QByteArray &method, const QString &path, qint64 bytes,
                            bool announced = true, int times = -1);
    // ... get a 200 answer in chunked encoding whose chunks of 16 bytes
    // never end.
    void setEndlessChunks(const QByteArray &method, const QString &path, int times = -1);
    // ... get the headers of a 200 answer and the first bytes of its body
    // (`{"id":7`), and then nothing more: the connection stays open until the
    // client gives up, or is closed at once when `thenClose` is set.
    void setBrokenAnswer(const QByteArray &method, const QString &path, bool thenClose,
                         int times = -1);
    void clearOverrides();
    // A device the cloud already knows.
    void addDevice(const QString &code, int id);
    int deviceId(const QString &code) const;
    // The model id answered for a model number (otherwise one is assigned).
    void setModelId(int modelNumber, int id);

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QByteArray &method, const QString &path) const;
    int count(const QByteArray &method, const QString &path) const;

    // WebSocket channels, keyed by device code.
    QStringList channels() const;
    bool sendToDevice(const QString &code, const QString &text);
    void closeChannel(const QString &code);
    QStringList reports(const QString &code) const { return m_reports.value(code); }

signals:
    void requestReceived(const QByteArray &method, const QString &path);
    void answered(const QByteArray &method, const QString &path, int status);
    void channelOpened(const QString &code);
    void reportReceived(const QString &code, const QString &text);

private:
    friend class CloudHttpFront;
    enum class Manner { Normal, Redirect, Oversized, Unannounced, EndlessChunks, Stalled, CutShort };
    struct Override
    {
        int status = 0;
        int times = -1;
        Manner manner = Manner::Normal;
        QByteArray location; // Redirect
        qint64 size = 0;     // Oversized
    };
    struct Answer
    {
        int status = 0; // 0: silent
        QJsonObject body;
        Manner manner = Manner::Normal;
        QByteArray location;
        qint64 size = 0;
    };

    void addOverride(const QByteArray &method, const QString &path, const Override &how);
    Answer handle(const Request &request);
    Answer serve(const Request &request);
    void acceptChannel();

    CloudHttpFront *m_http = nullptr;
    QWebSocketServer *m_ws = nullptr;
    QByteArray m_tokenHash;
    int m_delay = 0;
    int m_cookies = 0;
    int m_cookieSerial = 0;
    QMap<QString, Override> m_overrides; // key "METHOD path"
    QHash<QString, int> m_devices;
    QHash<QString, QJsonObject> m_documents;
    QHash<int, int> m_models;
    int m_nextId = 1;
    int m_nextModelId = 100;
    int m_nextRecordId = 1;
    QList<Request> m_requests;
    QHash<QString, QWebSocket *> m_channels;
    QHash<QString, QStringList> m_reports;
};
