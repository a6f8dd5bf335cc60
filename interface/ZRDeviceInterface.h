#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "ZRDeviceGlobal.h"

class ZRDeviceProperty;
class NuvelaCloud;

/// The interface identifier by which a host casts the plug-in's root object
/// to ZRDeviceInterface (`qobject_cast<ZRDeviceInterface *>`).
#define ZRDeviceInterface_iid "Zelvor.nuvela.zrdeviceinterface"

/**
 * The abstract driver interface a host programs against.
 *
 * Every driver object the plug-in hands out is a ZRDeviceInterface. The host
 * loads the plug-in with `QPluginLoader`, casts the root object to this class
 * and calls initInstance() once per cutter; the host owns the driver it gets
 * and deletes it with `delete`, which closes the links and deletes every
 * record.
 *
 * Records (ZRDeviceProperty) live as dynamic properties of the driver
 * object, each holding a `void*` to the record, named by an upper-case key
 * ("SP1_SPEED"), in the order in which their keys were first set. Fetch them
 * with property_ptr(); the driver owns them. The records of the model are
 * listed on the page @ref records.
 *
 * Threads: a driver and its records live in the thread that created the
 * driver; call every operation from there. The driver reports through
 * message() only, emitted in that thread. A host may delete the driver inside
 * any notification. See @ref lifecycle.
 *
 * The base class implements every operation as a no-op (or a plain record, for
 * setUSBPath(), setIPAddress() and setPlt()); ZRCommonInterface and the model
 * class implement them.
 */
class ZRDEVICE_EXPORT ZRDeviceInterface : public QObject
{
    Q_OBJECT
public:
    /// The driver's link state, held as an integer in the record "STATUS"
    /// (see @ref status_values).
    enum ZRDeviceStatus {
        DisConnected = 0, ///< No link; connectDevice() may start one. Frames are dropped.
        Idle = 1,         ///< Frames are sent. Not set by the driver itself.
        Working = 2,      ///< The link is up; frames are sent.
        Pause = 3,        ///< Frames are sent. Not set by the driver itself.
        Warning = 4,      ///< The USB device failed; frames are dropped, connectDevice() refuses.
        Error = 5         ///< Frames are dropped. Not set by the driver itself.
    };
    Q_ENUM(ZRDeviceStatus)

    /// The kind of a message() (see @ref message_texts).
    enum ZRDeviceMessage {
        DevStatus = 0, ///< A link or cloud channel event, with a fixed text such as "TCP CONNECTED.".
        DevTasK = 1,   ///< A job progress report as the cutter sent it, already stored in "TASK".
        Qrcode = 2     ///< The text of a QR code the cutter read.
    };
    Q_ENUM(ZRDeviceMessage)

    /// How a record travels: the form of its frames and which replies reach it.
    enum ZRDeviceCMDType {
        UnCMD = 0, ///< No command: a local record, never sent, never answered.
        CCMD = 1,  ///< Comma-separated commands: "CCMD;code,value;" (reads "CCMD;code;").
        CMD = 2,   ///< Register commands: "CMD;SETcode:value;" and "CMD;GETcode;".
        NUM = 3,   ///< The copies of the next job: "CMD;NUM:n;".
        PLT = 4,   ///< A job file: "PLT;" followed by the HPGL text.
        PPLT = 5,  ///< A job file in the alternative form "PPLT;".
        QRPLT = 6  ///< A QR-code job file: "QR_PLT;" followed by the text.
    };
    Q_ENUM(ZRDeviceCMDType)

    /// Makes an empty interface object; drivers are made without a parent.
    explicit ZRDeviceInterface(QObject *parent = nullptr);
    /// Deletes every record held under a key (each once) and removes the keys.
    ~ZRDeviceInterface() override;

    /**
     * Makes a new driver object with the model's full catalogue of records,
     * its language chosen from the system locale and its translator
     * installed. Call it on the plug-in's root object, once per cutter.
     * @return the new driver, owned by the caller (delete it to close its
     *         links); null in this base class.
     */
    virtual ZRDeviceInterface *initInstance();
    /**
     * Names the USB device node of the cutter (for example "/dev/ttyACM0"):
     * stores it in the record "USB". Once "USB" exists, connectDevice() uses
     * USB. A record held under "USB" before is replaced (and freed with the
     * driver).
     */
    virtual void setUSBPath(QString path);
    /**
     * Names the cutter's host name or address for TCP: stores it in the
     * record "TCP". The port is the value of the record "TCP_PORT" (default
     * 9100); set it before connectDevice().
     */
    virtual void setIPAddress(QString address);
    /**
     * Starts a connection attempt on the channel named by setUSBPath() (first)
     * or setIPAddress().
     * @return true when an attempt started; false when "STATUS" is not
     *         `DisConnected` or no channel is named. The outcome arrives
     *         later as a `DevStatus` message ("TCP CONNECTED.",
     *         "USB ERROR." ...) and in "STATUS". Frames sent before
     *         "TCP CONNECTED." or "USB CONNECTED." are dropped.
     */
    virtual bool connectDevice();
    /**
     * The record held under key, or null when there is none (or the key holds
     * something that is not a record). The driver owns the record; the
     * pointer stays valid until the driver is deleted.
     */
    virtual ZRDeviceProperty *property_ptr(const char *key);
    /**
     * The keys of the user settings a host shows, in display order, built
     * anew on each call. A key may name no record: skip it.
     */
    virtual QList<QString> userProperty();
    /**
     * The keys of the system information (identity and calibration) a host
     * shows, in display order. A key may name no record: skip it.
     */
    virtual QList<QString> sysProperty();
    /**
     * Sends one frame (from ZRDeviceProperty::get_cmd_bytes() or
     * ZRDeviceProperty::set_cmd_bytes()) on the open channel. An empty frame,
     * and any frame while "STATUS" is not `Idle`, `Working` or `Pause`, is
     * dropped without notice. A reply lands in the matching record, which
     * then emits ZRDeviceProperty::replied().
     */
    virtual void sendCMD(QByteArray frame);
    /**
     * Hands the driver a cloud client and registers the cutter under the
     * device code: looks it up, creates or updates it, asks for its model,
     * mirrors the result in the record "DEVICE_CLOUD" (see
     * @ref device_cloud_keys) and opens the WebSocket channel. The host keeps
     * owning the client. Read "DEVICE_INFO" first, so that the registration
     * carries the cutter's numbers.
     */
    virtual void setNuvelaCloud(NuvelaCloud *cloud, QString code);
    /**
     * Starts the job: with "TASK_MODE" 0 it sends the copies of
     * "TASK_COPIES" and then the job file of setPlt(); with "TASK_MODE" 1 the
     * copies of "QRCODE_COPIES" (a QR-code job). Progress arrives as
     * `DevTasK` messages and in the record "TASK" (see @ref task_keys).
     */
    virtual void startTask();
    /**
     * Ends the job on the driver's side: posts the work record to the cloud
     * (when a client was handed over) and resets "TASK". To stop the cutter,
     * send the write frame of "TASK_STOP" first.
     */
    virtual void stopTask();
    /**
     * Jogs the head one step of 10 mm on each axis whose argument is not 0,
     * in the direction of its sign, by writing "MOVE_X" and "MOVE_Y". The
     * model takes x from the first argument and y from the second.
     */
    virtual void move(int x, int y);
    /// A code point of the host's icon font that stands for this model.
    virtual int icon();
    /**
     * Stores the HPGL text of the next job in the record "TASK_PPLT" or
     * "TASK_PLT", whose write frame startTask() sends.
     */
    virtual void setPlt(QString plt);

    /// The date the library was built, as "yyyy - MM - dd".
    static QString buildDate();

    /**
     * Stores a record under a key (a dynamic property holding its `void*`);
     * the driver owns it from then on. A record held under that key before
     * stays alive, since a host may still hold its pointer, and is deleted
     * with this object.
     */
    void store_record(const char *key, ZRDeviceProperty *record);
    /// Deletes every record held under a key and removes the keys.
    void delete_records();

signals:
    /**
     * The driver's only signal: a link or cloud event (`DevStatus`, with a
     * fixed upper-case text), a job progress report (`DevTasK`) or a QR-code
     * text (`Qrcode`). Emitted in the driver's thread, after the records
     * concerned were updated. A receiver may delete the driver. The texts are
     * listed on the page @ref messages.
     */
    void message(ZRDeviceInterface::ZRDeviceMessage kind, QString text);

private:
    Q_DISABLE_COPY(ZRDeviceInterface)
};

Q_DECLARE_INTERFACE(ZRDeviceInterface, ZRDeviceInterface_iid)
