/*
 * Gives the link tests a driver filled with chosen records, frames to feed it and a terminal pair
 * to talk over. Records are initialised first and then stored in the driver under their key, where
 * valueOf finds them again. Frames are packed by the record class itself, so a test does not
 * repeat the framing rules. For tests over a serial line, Pty opens the master end and names the
 * slave end for the code under test to open.
 */
#pragma once
// Small records and pseudo-terminals for the link tests.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "ZRCommonInterface.h"
#include "ZRDeviceProperty.h"

namespace linktest {

using T = ZRDeviceInterface;

inline ZRDeviceProperty *addRecord(ZRDeviceInterface *driver, const char *key, const QVariant &value,
                                   int get = 0, int set = 0, int len = 0, T::ZRDeviceCMDType type = T::UnCMD,
                                   const QList<QString> &param = {})
{
    // The record is allocated here and not freed here. The returned pointer lets a test watch or
    // delete the very object it stored.
    auto *record = new ZRDeviceProperty;
    record->init(value, QString::fromLatin1(key), QString(""), get, set, len, type, param);
    driver->store_record(key, record);
    return record;
}

// The records the link reads, as the core catalogue gives them.
inline void addLinkRecords(ZRDeviceInterface *driver, int heartbeatSeconds = 2, quint16 port = 9100)
{
    addRecord(driver, "STATUS", 0);
    addRecord(driver, "TCP_PORT", int(port));
    addRecord(driver, "CONNECT_MODE", QString(""));
    addRecord(driver, "HEARTBEAT", heartbeatSeconds, 1010, 1010, 1, T::CCMD);
}

inline QByteArray frame(const QString &word, const QString &payload)
{
    // pack takes the payload first and the command word second, the reverse of this function's
    // parameters. A default record is enough to call it.
    return ZRDeviceProperty().pack(payload, word);
}

inline QVariant valueOf(ZRDeviceInterface *driver, const char *key)
{
    ZRDeviceProperty *record = driver->property_ptr(key);
    // A missing key gives an invalid QVariant, so a comparison with a real value fails instead of
    // crashing the test.
    return record ? record->value() : QVariant();
}

// A pseudo-terminal opened by the test: the master plays the cutter.
struct Pty
{
    int master = -1;
    QString slave;

    bool open()
    {
        // The slave can be opened only after grantpt and unlockpt have succeeded. O_NOCTTY keeps
        // the terminal from becoming the controlling terminal of the test process.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return false;
        char name[128] = {};
        if (::ptsname_r(master, name, sizeof name) != 0)
            return false;
        slave = QString::fromLocal8Bit(name);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        return true;
    }
    void close()
    {
        if (master >= 0)
            ::close(master);
        // Resetting the descriptor makes a second close harmless, as when a test closes the master
        // and the destructor then runs.
        master = -1;
    }
    ~Pty() { close(); }

    // Whatever the slave side has written so far.
    QByteArray readAvailable()
    {
        QByteArray bytes;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            // The master is non-blocking, so an empty buffer ends the loop with an error rather
            // than a wait. End of file and other errors end it too, and the bytes gathered so far
            // are returned.
            if (n <= 0)
                break;
            bytes.append(chunk, n);
        }
        return bytes;
    }
    bool write(const QByteArray &bytes)
    {
        // One call may take just part of the bytes, so done marks where the next one starts. A
        // full buffer is waited on in steps of 100 ms, an interrupted call is repeated, and
        // another error gives false.
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{master, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else if (n < 0 && errno != EINTR) {
                return false;
            }
        }
        return true;
    }
};

} // namespace linktest
