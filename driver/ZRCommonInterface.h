#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <functional>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QTranslator>

#include "ZRDeviceGlobal.h"
#include "ZRDeviceInterface.h"

class UsbChannel;
class QTcpSocket;
class QWebSocket;
class QNetworkReply;
class NuvelaCloud;
class ZRDeviceProperty;
class ZRDriverScope;

// The driver shared by the maker's cutters: links, protocol, jobs, cloud
// and the catalogue builders of the 157 and 437 command sets.
class ZRDEVICE_EXPORT ZRCommonInterface : public ZRDeviceInterface
{
    Q_OBJECT
public:
    explicit ZRCommonInterface(QObject *parent = nullptr);
    ~ZRCommonInterface() override;

    // Interface operations.
    ZRDeviceInterface *initInstance() override;
    void setUSBPath(QString path) override;
    void setIPAddress(QString address) override;
    bool connectDevice() override;
    ZRDeviceProperty *property_ptr(const char *key) override;
    QList<QString> userProperty() override;
    void sendCMD(QByteArray frame) override;
    void setNuvelaCloud(NuvelaCloud *cloud, QString code) override;
    void startTask() override;
    void stopTask() override;
    void move(int x, int y) override;

    // Handles one frame text cut from the receive buffer.
    virtual void decode_cmd(QString frame);

    void systemLanguage();
    QString languageCode() const { return m_language; }
    // The translation file this object loaded; empty when none was found.
    QString translationFile() const { return m_translator.filePath(); }

    // Link.
    void connect_usb(QString path);
    void connect_tcp(QString host);
    void send_cmd(QByteArray frame);

    // Reassembly and dispatch.
    void decode_buffer();
    void decode_cmd(QString segment, QString &word, int &code, QString &value);
    // The record a reply of this kind and code goes to: the first record in
    // key order whose get or set code is the code. Keys that hold no record
    // are passed over.
    ZRDeviceProperty *record_for_reply(ZRDeviceCMDType kind, int code);

    // Heartbeat.
    void heartbeat_switch(bool on);

    // Silence after which a connected link is declared lost (default 30 s),
    // counted from the first heartbeat that got no answer.
    void set_watchdog_limit(int milliseconds);
    int watchdog_limit() const { return m_watchdogLimit; }

    // Jobs.
    void decode_task(QString text);

    // Cloud.
    void cloud_device_get(QJsonObject body);
    void cloud_device_model_get(QJsonObject body);
    void cloud_device_new(QJsonObject body);
    void cloud_device_update(QJsonObject body);
    void cloud_device_workrecord(QJsonObject body);
    void connect_websocket();
    void device_task_to_cloud();
    void device_task_record_to_cloud();
    static int device_model_number(const QString &code);
    QJsonObject cloud_device() const { return m_cloudDevice; }

    // Wait before a device lookup without answer is sent again (default 10 s).
    void set_cloud_retry_interval(int milliseconds);
    int cloud_retry_interval() const { return m_cloudRetryInterval; }

    // Reply handlers of the registration (public so that they can be driven
    // without a network).
    void on_cloud_device_get(int status, const QByteArray &body);
    void on_cloud_device_model_get(int status, const QByteArray &body, bool ok);
    void on_cloud_device_new(int status, const QByteArray &body, bool ok);

    // Catalogue builders: each fills the driver object passed in.
    void init157(ZRDeviceInterface *driver);
    void camera_offset_157(ZRDeviceInterface *driver);
    void tool_space_157(ZRDeviceInterface *driver);
    void info_157(ZRDeviceInterface *driver);
    void move_157(ZRDeviceInterface *driver);
    void scale_157(ZRDeviceInterface *driver);
    void work_area_157(ZRDeviceInterface *driver);
    void feed_157(ZRDeviceInterface *driver);
    void sp1_157(ZRDeviceInterface *driver);
    void sp2_157(ZRDeviceInterface *driver);
    void init437(ZRDeviceInterface *driver);
    void camera_offset_437(ZRDeviceInterface *driver);
    void info_437(ZRDeviceInterface *driver);
    void scale_437(ZRDeviceInterface *driver);
    void work_area_437(ZRDeviceInterface *driver);

    // Bytes received and not yet cut into frames.
    const QByteArray &receive_buffer() const { return m_buffer; }
    // Upper bound of the receive buffer; bytes beyond it that hold no ETX are
    // discarded.
    static constexpr qsizetype ReceiveBufferCap = 1024 * 1024;

public slots:
    void slot_usb_write(QByteArray data);
    void slot_usb_read(QByteArray data);
    void slot_usb_status(int s);
    void slot_tcp_socket_read();
    void slot_tcp_socket_state(QAbstractSocket::SocketState s);
    void slot_device_timer();
    void slot_websocket_connected();
    void slot_websocket_disconnected();
    void slot_websocket_error(QAbstractSocket::SocketError error);
    void slot_websocket_text_received(const QString &message);

protected:
    // Keeps the reply index in step with added and replaced records.
    bool event(QEvent *event) override;

    // Loads this object's translation file and installs the translator.
    void load_translation(const QString &pattern);

    // Sets each jog record to its value and sends its write frame, the first
    // axis first; a missing record is skipped.
    void jog(const char *firstKey, int firstValue, const char *secondKey, int secondValue);

    // Device timer start/stop as link events drive them.
    void start_device_timer();
    void stop_device_timer();
    // Bytes arrived: every heartbeat sent so far counts as answered.
    void stamp_receipt();

    // What happens to the channel when a link goes down.
    enum class ChannelEnd {
        Keep,    // the channel reported the loss itself and stays for a reconnect
        Close,   // the driver ends the link: the socket is aborted, the USB channel released
        Release, // the driver goes: every channel is released, nobody is told
    };
    // The one way up: silence clock cleared, device timer started, then the
    // status Working and the message.
    void link_up(const QString &text);
    // The one way down: silence clock, device timer, channel and receive
    // buffer, then the status and the message (none for Release).
    void link_down(ChannelEnd channel, ZRDeviceStatus status, const QString &text);

    UsbChannel *m_usb = nullptr;
    QTcpSocket *m_tcp = nullptr;
    QByteArray m_buffer;
    QTimer m_deviceTimer;
    QPointer<NuvelaCloud> m_cloud;
    QWebSocket *m_websocket = nullptr;
    QString m_lastTask;
    QString m_lastWebsocketMessage;
    QMutex m_sendLock;
    QTranslator m_translator;
    QJsonObject m_cloudDevice;
    QString m_language;

    // Runs from the first heartbeat that got no answer; invalid while every
    // heartbeat sent is answered (or while no link is up).
    QElapsedTimer m_unanswered;
    int m_watchdogLimit = 30000;
    int m_cloudRetryInterval = 10000;
    QTimer *m_cloudRetryTimer = nullptr;

private:
    friend class ZRDriverScope;

    // Whether send_cmd passes frames on in the current status.
    bool link_accepts_frames();
    // Deletes a channel object, or leaves it to the event loop when its own
    // signal is being delivered right now.
    void release_channel(QObject *channel);
    // While a frame is written under the send lock, a channel's report is
    // held here and delivered once the lock is released.
    bool hold_while_writing(std::function<void()> event);
    void deliver_held_link_events(const ZRDriverScope &scope);

    // Set while decode_buffer cuts frames; a nested call leaves the new bytes
    // to the running pass, which keeps the frames in order.
    bool m_decoding = false;
    // Counts the links that went down: a pass of decode_buffer notices that
    // the buffer it cuts was cleared under it.
    quint32 m_linkGeneration = 0;
    // Set while a frame is written under the send lock.
    bool m_writing = false;
    QList<std::function<void()>> m_heldLinkEvents;
    // Channels whose signal is being delivered (see ZRDriverScope).
    QList<QObject *> m_signalling;

    // Kind and code of a reply to the first matching record, rebuilt after
    // any dynamic property of the driver changed or any record took other
    // codes (a record may be initialised again).
    struct ReplyClaim
    {
        ZRDeviceProperty *record;
        ZRDeviceCMDType kind;
        int get;
        int set;
    };
    QHash<quint64, ZRDeviceProperty *> m_replyIndex;
    QList<ReplyClaim> m_replyClaims;
    bool m_replyIndexStale = true;

    Q_DISABLE_COPY(ZRCommonInterface)
};
