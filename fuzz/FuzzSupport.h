// What every fuzz target shares: one application object per process, a
// silent log, and driver objects with the model's full catalogue.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QLoggingCategory>

#include "ZRDeviceProperty.h"
#include "ZRVLT6150MAXCam.h"

namespace zrfuzz {

// The fuzzer's own arguments are none of Qt's business.
inline void start()
{
    static int argc = 1;
    static char name[] = "zr-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Every reply writes debug lines; formatting them would be most of the
    // cost, so the driver's are switched off and whatever else is left says
    // nothing.
    QLoggingCategory::setFilterRules(QStringLiteral("zr.device.debug=false"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

inline ZRVLT6150MAXCam &root()
{
    static ZRVLT6150MAXCam plugin;
    return plugin;
}

// A driver object as a host gets it from the plug-in.
inline ZRCommonInterface *newDriver()
{
    return static_cast<ZRCommonInterface *>(root().initInstance());
}

// A broken property: report it the way libFuzzer reports a crash, so that
// the input is kept.
[[noreturn]] inline void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "property violated: %s %s\n", what, qPrintable(detail));
    std::abort();
}

// A listening socket on 127.0.0.1 and a free port, which goes to *port;
// flags adds to SOCK_STREAM | SOCK_CLOEXEC (SOCK_NONBLOCK, say).
inline int listenOnLoopback(quint16 *port, int flags = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        fail("no loopback listener", QString::fromLocal8Bit(std::strerror(errno)));
    *port = ntohs(address.sin_port);
    return fd;
}

// splitmix64: chunk sizes and pauses that are fixed by the input but look
// random.
inline quint64 nextRandom(quint64 &state)
{
    quint64 z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.metaType() == QMetaType::fromType<double>() && b.metaType() == a.metaType()) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    return a.metaType() == b.metaType() && a == b;
}

// Keys and values of every record on a driver, in key order.
inline QList<QPair<QByteArray, QVariant>> snapshot(ZRCommonInterface *driver)
{
    QList<QPair<QByteArray, QVariant>> values;
    const QList<QByteArray> keys = driver->dynamicPropertyNames();
    for (const QByteArray &key : keys) {
        ZRDeviceProperty *record = driver->property_ptr(key.constData());
        values.append({key, record ? record->value() : QVariant()});
    }
    return values;
}

// A frame as the record builds it: STX, its own total length, ";", ..., ETX.
inline void checkFrame(const QByteArray &frame, const char *what)
{
    if (frame.isEmpty())
        return;
    if (frame.front() != '\x02' || frame.back() != '\x03')
        fail(what, QStringLiteral("frame not enclosed in STX/ETX"));
    // A delimiter inside would split the frame on the cutter.
    if (frame.indexOf('\x02', 1) >= 0 || frame.indexOf('\x03') != frame.size() - 1)
        fail(what, QStringLiteral("STX or ETX inside a frame"));
    const qsizetype semicolon = frame.indexOf(';');
    bool ok = false;
    const qlonglong length = frame.mid(1, semicolon - 1).toLongLong(&ok);
    if (semicolon < 2 || !ok || length != frame.size())
        fail(what, QStringLiteral("length field %1 for a frame of %2 bytes")
                       .arg(QString::fromLatin1(frame.mid(1, semicolon - 1)))
                       .arg(frame.size()));
}

} // namespace zrfuzz
