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

/**
 * The driver shared by the maker's cutters: links, protocol, jobs, cloud and
 * the catalogue builders of the 157 and 437 command sets.
 *
 * The model class `ZRVLT6150MAXCam` (the plug-in class) derives from it and
 * adds the model's records, property lists, jog mapping and reply handler.
 * A host needs only the ZRDeviceInterface operations; the other public
 * members are for model classes, tests and tools. Everything runs on the
 * thread that created the driver (see @ref lifecycle).
 *
 * A driver owns its records, its USB channel, its TCP socket and its
 * translator; it does not own the cloud client.
 */
class ZRDEVICE_EXPORT ZRCommonInterface : public ZRDeviceInterface
{
    Q_OBJECT
public:
    /// A driver without records; it chooses its language (systemLanguage())
    /// and connects its device timer. initInstance() adds the catalogue.
    explicit ZRCommonInterface(QObject *parent = nullptr);
    /// Deletes the USB channel, closes and deletes the TCP socket, deletes
    /// every record and removes its translator from the application.
    ~ZRCommonInterface() override;

    /// A new ZRCommonInterface with the core catalogue (init157()) and no
    /// translator; the caller owns it. Model classes override it.
    ZRDeviceInterface *initInstance() override;
    /// Stores the USB device path in the record "USB" (label "USB address").
    void setUSBPath(QString path) override;
    /// Stores the host name or address in the record "TCP" (label "IP address").
    void setIPAddress(QString address) override;
    /// Starts connect_usb() when "USB" exists, else connect_tcp() when "TCP"
    /// exists, provided "STATUS" is `DisConnected`; see
    /// ZRDeviceInterface::connectDevice().
    bool connectDevice() override;
    /// The record held under key, or null.
    ZRDeviceProperty *property_ptr(const char *key) override;
    /// The shared user property list; the model class has its own.
    QList<QString> userProperty() override;
    /// Passes a non-empty frame to send_cmd().
    void sendCMD(QByteArray frame) override;
    /// Stores the client (not owned) and registers the cutter with the cloud;
    /// see ZRDeviceInterface::setNuvelaCloud().
    void setNuvelaCloud(NuvelaCloud *cloud, QString code) override;
    /// Sends the job by "TASK_MODE" and records its start time in
    /// "TASK_START_TIME"; see ZRDeviceInterface::startTask().
    void startTask() override;
    /// Posts the work record, clears "TASK_START_TIME" and resets "TASK"; see
    /// ZRDeviceInterface::stopTask().
    void stopTask() override;
    /// The shared jog mapping: the first argument drives y, the second x.
    void move(int x, int y) override;

    /// Handles one frame text cut from the receive buffer: splits it and
    /// hands QR-code replies to message(), progress replies to decode_task()
    /// and other replies to the record record_for_reply() names.
    virtual void decode_cmd(QString frame);

    /// Chooses the language code from the system locale: "ja_JP" for ja_JP,
    /// "" (the source texts) for zh_CN, "en_US" otherwise.
    void systemLanguage();
    /// The language code systemLanguage() chose.
    QString languageCode() const { return m_language; }
    /// The translation file this object loaded; empty when none was found.
    QString translationFile() const { return m_translator.filePath(); }

    /// Opens the USB channel on path (made on first use, its signals
    /// connected once); the outcome arrives through slot_usb_status().
    void connect_usb(QString path);
    /// Connects the TCP socket (made on first use, keep-alive on) to host at
    /// the port in "TCP_PORT"; the outcome arrives through
    /// slot_tcp_socket_state().
    void connect_tcp(QString host);
    /// Ends the link on the host's request: the TCP socket is aborted and the
    /// USB channel released (the device is closed, so that another program
    /// may open it), then "STATUS" becomes `DisConnected` and the channel's
    /// "TCP DISCONNECTED." or "USB DISCONNECTED." follows. Also ends an
    /// attempt still under way. Does nothing when no channel is open.
    void disconnect_device();
    /// Writes a frame on the channel named by "CONNECT_MODE", under the send
    /// lock, when "STATUS" is `Idle`, `Working` or `Pause`; else drops it.
    void send_cmd(QByteArray frame);

    /// Cuts every complete frame (last STX to ETX) out of the receive buffer
    /// and hands each to decode_cmd(QString).
    void decode_buffer();
    /// Splits one ";"-separated segment of a reply into its command word, its
    /// code and its value text.
    void decode_cmd(QString segment, QString &word, int &code, QString &value);
    /// The record a reply of this kind and code goes to: the first record in
    /// key order whose get or set code is the code. Keys that hold no record
    /// are passed over.
    ZRDeviceProperty *record_for_reply(ZRDeviceCMDType kind, int code);

    /// Stops the device timer and, when on is true, starts it again with the
    /// "HEARTBEAT" interval.
    void heartbeat_switch(bool on);

    /// Silence after which a connected link is declared lost (default 30 s),
    /// counted from the first heartbeat that got no answer:
    /// "HEARTBEAT TIMEOUT 30S.", "STATUS" `DisConnected`, channel closed.
    void set_watchdog_limit(int milliseconds);
    /// The silence limit of set_watchdog_limit(), in milliseconds.
    int watchdog_limit() const { return m_watchdogLimit; }

    /// Decodes a job progress reply ("66,status,file,copies,finished,percent,
    /// ...") into the record "TASK" (made on first use), emits
    /// message(DevTasK, text) and reports the job to the cloud. A reply of
    /// fewer than nine fields is ignored.
    void decode_task(QString text);

    /// Cloud request "GET" "device": looks the cutter up by its code.
    void cloud_device_get(QJsonObject body);
    /// Cloud request "PATCH" "device_model": asks for the model's cloud id.
    void cloud_device_model_get(QJsonObject body);
    /// Cloud request "POST" "device_model": registers a cutter the cloud does
    /// not know.
    void cloud_device_new(QJsonObject body);
    /// Cloud request "PUT" "device": updates a known cutter; the answer is
    /// not observed.
    void cloud_device_update(QJsonObject body);
    /// Cloud request "POST" "device_work_records": files a finished job; the
    /// answer is not observed.
    void cloud_device_workrecord(QJsonObject body);
    /// Opens the WebSocket channel at the client's ws() address followed by
    /// the device code and "/Device/".
    void connect_websocket();
    /// Sends the job report (the "TASK" document with the preview) on the
    /// WebSocket channel.
    void device_task_to_cloud();
    /// Posts the work record of the job that is ending.
    void device_task_record_to_cloud();
    /// The model number the cloud knows the cutter by: four characters of
    /// the device code from index 2, read as a base-36 number.
    static int device_model_number(const QString &code);
    /// The cloud device document (mirrored in "DEVICE_CLOUD").
    QJsonObject cloud_device() const { return m_cloudDevice; }

    /// Wait before a device lookup without answer is sent again (default 10 s).
    void set_cloud_retry_interval(int milliseconds);
    /// The wait of set_cloud_retry_interval(), in milliseconds.
    int cloud_retry_interval() const { return m_cloudRetryInterval; }

    /// Reply handler of the device lookup (public so that it can be driven
    /// without a network): 200 stores "id" and updates, 404 registers, no
    /// answer (0) retries after cloud_retry_interval().
    void on_cloud_device_get(int status, const QByteArray &body);
    /// Reply handler of the model lookup: 200 stores "device_model".
    void on_cloud_device_model_get(int status, const QByteArray &body, bool ok);
    /// Reply handler of the registration: 200 with ok stores "id".
    void on_cloud_device_new(int status, const QByteArray &body, bool ok);

    /// @name Catalogue builders
    /// Each registers its records on the driver passed in (not on this
    /// object), in a fixed order; see @ref records for the result.
    /// @{

    /// The core records of the 157 command set: status, link, job control,
    /// heartbeat, cloud.
    void init157(ZRDeviceInterface *driver);
    /// "CAMERA_OFFSET" with its x and y children, and "FACTORY_SET".
    void camera_offset_157(ZRDeviceInterface *driver);
    /// "TOOL_SPACE" with its x and y children.
    void tool_space_157(ZRDeviceInterface *driver);
    /// "DEVICE_INFO" and the machine information it is read into.
    void info_157(ZRDeviceInterface *driver);
    /// "MOVE_X" and "MOVE_Y", the jog records.
    void move_157(ZRDeviceInterface *driver);
    /// "SCALE" with its x and y children.
    void scale_157(ZRDeviceInterface *driver);
    /// "WORKAREA" with its x and y children.
    void work_area_157(ZRDeviceInterface *driver);
    /// The sheet feed group "FEED" (not used by this model).
    void feed_157(ZRDeviceInterface *driver);
    /// The crease tool holder group "SP1" (not used by this model).
    void sp1_157(ZRDeviceInterface *driver);
    /// The cut tool holder group "SP2" (not used by this model).
    void sp2_157(ZRDeviceInterface *driver);
    /// The core records of the 437 command set.
    void init437(ZRDeviceInterface *driver);
    /// The camera offset group of the 437 command set.
    void camera_offset_437(ZRDeviceInterface *driver);
    /// The machine information of the 437 command set.
    void info_437(ZRDeviceInterface *driver);
    /// The scale group of the 437 command set.
    void scale_437(ZRDeviceInterface *driver);
    /// The work area group of the 437 command set.
    void work_area_437(ZRDeviceInterface *driver);
    /// @}

    /// Bytes received and not yet cut into frames.
    const QByteArray &receive_buffer() const { return m_buffer; }
    /// Upper bound of the receive buffer; bytes beyond it that hold no ETX are
    /// discarded.
    static constexpr qsizetype ReceiveBufferCap = 1024 * 1024;

public slots:
    /// Connected to UsbChannel::writeData; ignores it.
    void slot_usb_write(QByteArray data);
    /// Connected to UsbChannel::readData: appends the bytes to the receive
    /// buffer and runs decode_buffer().
    void slot_usb_read(QByteArray data);
    /// Connected to UsbChannel::statusChanged: 1 "USB CONNECTED.", 2
    /// "USB ERROR.", 0 "USB DISCONNECTED.", with "STATUS" and the heartbeat.
    void slot_usb_status(int s);
    /// Connected to the socket's readyRead: appends what it has and runs
    /// decode_buffer().
    void slot_tcp_socket_read();
    /// Connected to the socket's stateChanged: "TCP CONNECTED." and
    /// "TCP DISCONNECTED.", with "STATUS" and the heartbeat.
    void slot_tcp_socket_state(QAbstractSocket::SocketState s);
    /// One tick of the device timer: the silence check, then the heartbeat
    /// (the read frame of "HEARTBEAT").
    void slot_device_timer();
    /// Emits message(DevStatus, "WEB SOCKET CONNECTED.").
    void slot_websocket_connected();
    /// Emits message(DevStatus, "WEB SOCKET DISCONNECTED.").
    void slot_websocket_disconnected();
    /// Emits message(DevStatus, "WEB SOCKET ERROR.").
    void slot_websocket_error(QAbstractSocket::SocketError error);
    /// Sends a job report for every text that differs from the last one.
    void slot_websocket_text_received(const QString &message);

protected:
    /// Keeps the reply index in step with added and replaced records.
    bool event(QEvent *event) override;

    /// Loads this object's translation file (pattern with the language code
    /// for %1) from "translations" beside the application and installs the
    /// translator.
    void load_translation(const QString &pattern);

    /// Sets each jog record to its value and sends its write frame, the first
    /// axis first; a missing record is skipped.
    void jog(const char *firstKey, int firstValue, const char *secondKey, int secondValue);

    /// Starts the device timer with the "HEARTBEAT" interval.
    void start_device_timer();
    /// Stops the device timer.
    void stop_device_timer();
    /// Bytes arrived: every heartbeat sent so far counts as answered.
    void stamp_receipt();

    /// What happens to the channel when a link goes down.
    enum class ChannelEnd {
        Keep,    ///< the channel reported the loss itself and stays for a reconnect
        Close,   ///< the driver ends the link: the socket is aborted, the USB channel released
        Release, ///< the driver goes: every channel is released, nobody is told
    };
    /// The one way up: silence clock cleared, device timer started, then the
    /// status Working and the message.
    void link_up(const QString &text);
    /// The one way down: silence clock, device timer, channel and receive
    /// buffer, then the status and the message (none for Release).
    void link_down(ChannelEnd channel, ZRDeviceStatus status, const QString &text);

    /// @name State for model classes
    /// The channels, the receive buffer, the device timer, the cloud link,
    /// the repeat suppression of job and WebSocket messages, the send lock,
    /// the translator, the cloud device document, the language code and the
    /// watchdog's and the cloud retry's clocks.
    /// @{

    /// The USB channel, made at the first USB connection; owned.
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
    /// @}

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
    // The first bytes of the receive buffer that are known to hold no ETX:
    // a pass looks for the next frame end only in what came after them, so
    // a long unterminated stream is scanned once, not once per read.
    qsizetype m_scannedWithoutEtx = 0;
    // Counts the links that went down: a pass of decode_buffer notices that
    // the buffer it cuts was cleared under it.
    quint32 m_linkGeneration = 0;
    // Set while a frame is written under the send lock.
    bool m_writing = false;
    QList<std::function<void()>> m_heldLinkEvents;
    // Channels whose signal is being delivered (see ZRDriverScope).
    QList<QObject *> m_signalling;

    // Kind and code of a reply to the first matching record, rebuilt after
    // any dynamic property of the driver changed or any record was
    // initialised again (it may have taken other codes).
    QHash<quint64, ZRDeviceProperty *> m_replyIndex;
    quint64 m_replyIndexInits = 0;
    bool m_replyIndexStale = true;

    Q_DISABLE_COPY(ZRCommonInterface)
};
