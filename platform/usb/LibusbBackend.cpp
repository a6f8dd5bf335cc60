#include "LibusbBackend.h"

#include "OutgoingText.h"
#include "UsbDeviceInfo.h"
#include "UsbLog.h"

#include <QMetaObject>

#include <libusb.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zrusb {

namespace {

// Bytes per IN transfer: many packets, so that a busy device fills a transfer
// before the next completion is handled. Two are kept submitted.
constexpr int InTransferSize = 16 * 1024;
constexpr int InTransferCount = 2;

QString errorText(int code)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(libusb_strerror(code)),
                                         QString::fromUtf8(libusb_error_name(code)));
}

QString transferStatusText(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_ERROR: return errorText(LIBUSB_ERROR_IO);
    case LIBUSB_TRANSFER_TIMED_OUT: return errorText(LIBUSB_ERROR_TIMEOUT);
    case LIBUSB_TRANSFER_STALL: return errorText(LIBUSB_ERROR_PIPE);
    case LIBUSB_TRANSFER_NO_DEVICE: return errorText(LIBUSB_ERROR_NO_DEVICE);
    case LIBUSB_TRANSFER_OVERFLOW: return errorText(LIBUSB_ERROR_OVERFLOW);
    case LIBUSB_TRANSFER_CANCELLED: return QStringLiteral("transfer cancelled");
    case LIBUSB_TRANSFER_COMPLETED: break;
    }
    return QStringLiteral("transfer completed");
}

} // namespace

// The event thread of one link and everything it shares with the owner.
// Members under "shared" are guarded by mutex; the rest belong to the thread.
class LibusbLink
{
public:
    LibusbLink(LibusbBackend *owner, const UsbAddress &address)
        : m_owner(owner), m_address(address), m_name(address.toPath())
    {
    }

    void start() { m_thread = std::thread([this] { run(); }); }

    // Stops the thread and waits for it; transfers are cancelled and the
    // interface released before this returns.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            if (m_context)
                libusb_interrupt_event_handler(m_context);
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    void queue(const QString &text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        m_outgoing.append(text);
        if (m_context)
            libusb_interrupt_event_handler(m_context);
    }

    // The owner has handed on bytes: reading may go on.
    void consumed(qsizetype bytes)
    {
        // Taken off before the lock: a transfer that parks after this sees
        // the smaller count and is not parked at all.
        if (m_undelivered.fetch_sub(bytes) - bytes >= ReadBudget)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_parked && m_context)
            libusb_interrupt_event_handler(m_context);
    }

    QString name() const { return m_name; }

private:
    void run();
    bool openDevice();
    libusb_device *findDevice(libusb_device **list);
    void closeDevice();
    void loop();
    bool submitIn(libusb_transfer *transfer);
    void submitNextWrite();
    void resumeParked();
    void fail(const char *function, const QString &what, const QString &error);
    void post(std::function<void(LibusbBackend *)> call);

    static void LIBUSB_CALL inDone(libusb_transfer *transfer);
    static void LIBUSB_CALL outDone(libusb_transfer *transfer);
    void onIn(libusb_transfer *transfer);
    void onOut(libusb_transfer *transfer);

    LibusbBackend *m_owner;
    UsbAddress m_address;
    QString m_name;
    std::thread m_thread;

    // shared
    std::mutex m_mutex;
    libusb_context *m_context = nullptr;
    bool m_stopping = false;
    OutgoingText m_outgoing;
    std::atomic<qsizetype> m_undelivered{0};
    bool m_parked = false;

    // event thread only
    libusb_device_handle *m_handle = nullptr;
    BulkInterface m_interface;
    bool m_claimed = false;
    bool m_detached = false;
    bool m_failed = false;
    int m_inFlight = 0;
    libusb_transfer *m_in[InTransferCount] = {};
    QList<libusb_transfer *> m_parkedTransfers;
    libusb_transfer *m_out = nullptr;
    bool m_outBusy = false;
    QByteArray m_outChunk;
    int m_outOffset = 0;
};

void LibusbLink::post(std::function<void(LibusbBackend *)> call)
{
    // Delivered in the owner's thread; dropped if the owner is gone by then
    // (the owner joins this thread before it goes, so it never is).
    LibusbBackend *owner = m_owner;
    QMetaObject::invokeMethod(owner, [owner, call] { call(owner); }, Qt::QueuedConnection);
}

void LibusbLink::run()
{
    libusb_context *context = nullptr;
    const int r = libusb_init(&context);
    if (r != LIBUSB_SUCCESS) {
        fail("UsbChannel::usbConnect", QStringLiteral("cannot start libusb for"), errorText(r));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_context = context;
    }
    if (openDevice()) {
        post([](LibusbBackend *owner) { owner->opened(); });
        for (libusb_transfer *&transfer : m_in) {
            transfer = libusb_alloc_transfer(0);
            // Freed by libusb with the transfer (LIBUSB_TRANSFER_FREE_BUFFER).
            auto *buffer = static_cast<unsigned char *>(::malloc(InTransferSize));
            libusb_fill_bulk_transfer(transfer, m_handle, m_interface.inEndpoint, buffer, InTransferSize,
                                      &LibusbLink::inDone, this, 0);
            transfer->flags = LIBUSB_TRANSFER_FREE_BUFFER;
            if (!submitIn(transfer))
                break;
        }
        m_out = libusb_alloc_transfer(0);
        loop();
    }
    closeDevice();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_context = nullptr;
    }
    libusb_exit(context);
}

libusb_device *LibusbLink::findDevice(libusb_device **list)
{
    for (libusb_device **it = list; *it; ++it) {
        libusb_device *device = *it;
        if (m_address.byId) {
            libusb_device_descriptor descriptor {};
            if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS
                || descriptor.idVendor != m_address.vendorId || descriptor.idProduct != m_address.productId)
                continue;
            if (!m_address.serial.isEmpty()) {
                QString serial = usbAttribute(portNameOf(device), "serial");
                if (serial.isEmpty() && descriptor.iSerialNumber) {
                    // No sysfs: ask the device itself.
                    libusb_device_handle *handle = nullptr;
                    if (libusb_open(device, &handle) == LIBUSB_SUCCESS) {
                        unsigned char text[256] = {};
                        const int n = libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text,
                                                                         int(sizeof text));
                        if (n > 0)
                            serial = QString::fromLatin1(reinterpret_cast<const char *>(text), n);
                        libusb_close(handle);
                    }
                }
                if (serial != m_address.serial)
                    continue;
            }
            return device;
        }
        if (libusb_get_bus_number(device) == m_address.bus && portNumbersOf(device) == m_address.ports)
            return device;
    }
    return nullptr;
}

bool LibusbLink::openDevice()
{
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    if (count < 0) {
        fail("UsbChannel::usbConnect", QStringLiteral("cannot list USB devices for"), errorText(int(count)));
        return false;
    }
    libusb_device *device = findDevice(list);
    if (!device) {
        libusb_free_device_list(list, 1);
        fail("UsbChannel::usbConnect", QStringLiteral("no USB device"), errorText(LIBUSB_ERROR_NOT_FOUND));
        return false;
    }
    m_name = QStringLiteral("%1 (bus %2 port %3 address %4)")
                 .arg(m_address.toPath())
                 .arg(libusb_get_bus_number(device))
                 .arg(portNameOf(device))
                 .arg(libusb_get_device_address(device));
    if (!findBulkInterface(device, &m_interface)) {
        libusb_free_device_list(list, 1);
        fail("UsbChannel::usbConnect", QStringLiteral("no interface with a bulk IN and a bulk OUT endpoint on"),
             errorText(LIBUSB_ERROR_NOT_SUPPORTED));
        return false;
    }
    const QString node = usbfsNode(libusb_get_bus_number(device), libusb_get_device_address(device));
    int r = libusb_open(device, &m_handle);
    libusb_free_device_list(list, 1);
    if (r != LIBUSB_SUCCESS) {
        m_handle = nullptr;
        QString error = errorText(r);
        if (r == LIBUSB_ERROR_ACCESS)
            error += QLatin1String(": ") + accessProblem(node);
        fail("UsbChannel::usbConnect", QStringLiteral("cannot open"), error);
        return false;
    }
    // A printer-class interface is usually held by the kernel's driver.
    r = libusb_kernel_driver_active(m_handle, m_interface.number);
    if (r == 1) {
        r = libusb_detach_kernel_driver(m_handle, m_interface.number);
        if (r != LIBUSB_SUCCESS && r != LIBUSB_ERROR_NOT_FOUND) {
            fail("UsbChannel::usbConnect", QStringLiteral("cannot detach the kernel driver from"), errorText(r));
            return false;
        }
        m_detached = r == LIBUSB_SUCCESS;
        qCDebug(lcUsbChannel) << "UsbChannel::usbConnect" << "kernel driver detached from" << m_name
                              << "interface" << m_interface.number;
    }
    r = libusb_claim_interface(m_handle, m_interface.number);
    if (r != LIBUSB_SUCCESS) {
        fail("UsbChannel::usbConnect", QStringLiteral("cannot claim interface %1 of").arg(m_interface.number), errorText(r));
        return false;
    }
    m_claimed = true;
    if (m_interface.altSetting != 0) {
        r = libusb_set_interface_alt_setting(m_handle, m_interface.number, m_interface.altSetting);
        if (r != LIBUSB_SUCCESS) {
            fail("UsbChannel::usbConnect", QStringLiteral("cannot select the alternate setting of"), errorText(r));
            return false;
        }
    }
    qCDebug(lcUsbChannel) << "UsbChannel::usbConnect" << "opened" << m_name << "interface" << m_interface.number
                          << "endpoints" << Qt::hex << m_interface.inEndpoint << m_interface.outEndpoint;
    return true;
}

void LibusbLink::closeDevice()
{
    // Every submitted transfer is cancelled and its completion awaited before
    // the handle goes; a device that vanished completes them with NO_DEVICE.
    for (libusb_transfer *transfer : m_in) {
        if (transfer && transfer->dev_handle && !m_parkedTransfers.contains(transfer))
            libusb_cancel_transfer(transfer);
    }
    if (m_outBusy)
        libusb_cancel_transfer(m_out);
    for (int round = 0; m_inFlight > 0 && round < 20; ++round) {
        timeval tv {0, 100 * 1000};
        libusb_handle_events_timeout_completed(m_context, &tv, nullptr);
    }
    if (m_inFlight > 0) {
        // Transfers the system never gave back: their memory stays with them.
        qCDebug(lcUsbChannel) << "UsbChannel::usbConnect" << m_inFlight << "transfers not returned by" << m_name;
    } else {
        for (libusb_transfer *&transfer : m_in) {
            if (transfer)
                libusb_free_transfer(transfer);
            transfer = nullptr;
        }
        if (m_out)
            libusb_free_transfer(m_out);
        m_out = nullptr;
    }
    m_parkedTransfers.clear();
    if (m_handle) {
        if (m_claimed)
            libusb_release_interface(m_handle, m_interface.number);
        if (m_detached)
            libusb_attach_kernel_driver(m_handle, m_interface.number);
        libusb_close(m_handle);
    }
    m_handle = nullptr;
    m_claimed = false;
    m_detached = false;
}

void LibusbLink::loop()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping || m_failed)
                return;
        }
        resumeParked();
        if (!m_outBusy)
            submitNextWrite();
        if (m_failed)
            return;
        timeval tv {0, 200 * 1000};
        const int r = libusb_handle_events_timeout_completed(m_context, &tv, nullptr);
        if (r != LIBUSB_SUCCESS && r != LIBUSB_ERROR_INTERRUPTED && r != LIBUSB_ERROR_TIMEOUT) {
            fail("UsbChannel::readData", QStringLiteral("event handling failed for"), errorText(r));
            return;
        }
    }
}

bool LibusbLink::submitIn(libusb_transfer *transfer)
{
    const int r = libusb_submit_transfer(transfer);
    if (r != LIBUSB_SUCCESS) {
        fail("UsbChannel::readData", QStringLiteral("cannot read from"), errorText(r));
        return false;
    }
    ++m_inFlight;
    return true;
}

void LibusbLink::resumeParked()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_parked || m_undelivered.load() >= ReadBudget)
            return;
        m_parked = false;
    }
    const QList<libusb_transfer *> parked = m_parkedTransfers;
    m_parkedTransfers.clear();
    for (libusb_transfer *transfer : parked) {
        if (!submitIn(transfer))
            return;
    }
}

void LibusbLink::submitNextWrite()
{
    if (m_outOffset >= m_outChunk.size()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Encoded here, just before it is written: the queued text stays the
        // only copy of the job.
        m_outChunk = m_outgoing.takeChunk(WriteChunkUnits);
        m_outOffset = 0;
    }
    if (m_outChunk.isEmpty())
        return;
    const int length = int(m_outChunk.size() - m_outOffset);
    libusb_fill_bulk_transfer(m_out, m_handle, m_interface.outEndpoint,
                              // libusb only reads an OUT buffer.
                              reinterpret_cast<unsigned char *>(const_cast<char *>(m_outChunk.constData())) + m_outOffset, length,
                              &LibusbLink::outDone, this, 0);
    // A transfer that fills its last packet exactly ends with a zero-length
    // packet, so that the device sees where it ends.
    m_out->flags = length % m_interface.outPacketSize == 0 ? LIBUSB_TRANSFER_ADD_ZERO_PACKET : 0;
    const int r = libusb_submit_transfer(m_out);
    if (r != LIBUSB_SUCCESS) {
        fail("UsbChannel::send", QStringLiteral("cannot write to"), errorText(r));
        return;
    }
    ++m_inFlight;
    m_outBusy = true;
}

void LIBUSB_CALL LibusbLink::inDone(libusb_transfer *transfer)
{
    static_cast<LibusbLink *>(transfer->user_data)->onIn(transfer);
}

void LIBUSB_CALL LibusbLink::outDone(libusb_transfer *transfer)
{
    static_cast<LibusbLink *>(transfer->user_data)->onOut(transfer);
}

void LibusbLink::onIn(libusb_transfer *transfer)
{
    --m_inFlight;
    if (transfer->status == LIBUSB_TRANSFER_CANCELLED || m_failed)
        return;
    if (transfer->status != LIBUSB_TRANSFER_COMPLETED) {
        fail("UsbChannel::readData", QStringLiteral("read failed on"), transferStatusText(transfer->status));
        return;
    }
    // A short read hands on what came; a zero-length packet hands on nothing.
    if (transfer->actual_length > 0) {
        const QByteArray data(reinterpret_cast<const char *>(transfer->buffer), transfer->actual_length);
        m_undelivered += data.size();
        post([data](LibusbBackend *owner) { owner->delivered(data); });
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
    }
    {
        // The owner has not caught up: wait for it instead of piling up
        // bytes. Decided under the lock that consumed() takes.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_undelivered.load() >= ReadBudget) {
            m_parkedTransfers.append(transfer);
            m_parked = true;
            return;
        }
    }
    submitIn(transfer);
}

void LibusbLink::onOut(libusb_transfer *transfer)
{
    --m_inFlight;
    m_outBusy = false;
    if (transfer->status == LIBUSB_TRANSFER_CANCELLED || m_failed)
        return;
    if (transfer->status != LIBUSB_TRANSFER_COMPLETED) {
        fail("UsbChannel::send", QStringLiteral("write failed on"), transferStatusText(transfer->status));
        return;
    }
    const int done = transfer->actual_length;
    const QByteArray written = (m_outOffset == 0 && done == m_outChunk.size())
                                   ? m_outChunk : m_outChunk.mid(m_outOffset, done);
    m_outOffset += done;
    if (!written.isEmpty())
        post([written](LibusbBackend *owner) { emit owner->written(written); });
    // A short write leaves the rest of the chunk for the next submission.
}

void LibusbLink::fail(const char *function, const QString &what, const QString &error)
{
    if (m_failed)
        return;
    m_failed = true;
    qCDebug(lcUsbChannel).noquote() << function << what << m_name << error;
    post([](LibusbBackend *owner) { owner->failed(); });
}

LibusbBackend::LibusbBackend(const UsbAddress &address, QObject *parent)
    : UsbBackend(parent), m_address(address)
{
}

LibusbBackend::~LibusbBackend()
{
    shutdown();
}

void LibusbBackend::shutdown()
{
    // The event thread releases the interface and closes the device before
    // it ends; what it posted and nobody read yet is dropped with it.
    m_open = false;
    if (m_link) {
        m_link->stop();
        delete m_link;
        m_link = nullptr;
    }
}

void LibusbBackend::open()
{
    if (m_link)
        return;
    m_link = new LibusbLink(this, m_address);
    m_link->start();
}

void LibusbBackend::send(const QString &text)
{
    if (!m_open) {
        qCDebug(lcUsbChannel) << "UsbChannel::send" << "no open device, dropped" << text.size() << "characters";
        return;
    }
    m_link->queue(text);
}

void LibusbBackend::opened()
{
    if (!m_link)
        return;  // shut down before the news arrived
    m_open = true;
    emit status(1);
}

void LibusbBackend::failed()
{
    if (!m_link)
        return;
    // The event thread has ended the link; collect it before reporting, so
    // that a handler may connect again or delete the channel.
    shutdown();
    // An error ends the link: error, then down, whether the device vanished
    // (unplugged in the middle of work) or refused.
    reportFailure();
}

void LibusbBackend::delivered(const QByteArray &data)
{
    if (!m_link)
        return;
    m_link->consumed(data.size());
    if (m_open)
        emit received(data);
}

} // namespace zrusb
