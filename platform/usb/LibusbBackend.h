#pragma once

#include "UsbBackend.h"
#include "UsbPath.h"

namespace zrusb {

class LibusbLink;

// A cutter with a vendor-specific USB interface (a bulk IN and a bulk OUT
// endpoint, no device node), talked to through libusb. One event thread per
// link opens the device, claims the interface and runs the asynchronous bulk
// transfers; what it learns reaches this object queued, in its own thread.
class LibusbBackend : public UsbBackend
{
    Q_OBJECT
public:
    LibusbBackend(const UsbAddress &address, QObject *parent = nullptr);
    ~LibusbBackend() override;

    void open() override;
    void send(const QString &text) override;
    void shutdown() override;

private:
    friend class LibusbLink;
    // Called queued from the event thread.
    void opened();
    void failed();
    void delivered(const QByteArray &data);

    UsbAddress m_address;
    LibusbLink *m_link = nullptr;
    bool m_open = false;
};

} // namespace zrusb
