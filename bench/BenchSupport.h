// What the benchmarks share: the application object, a silent log, driver
// objects made by the plug-in, and job texts.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>

#include "ZRDeviceProperty.h"
#include "ZRVLT6150MAXCam.h"

namespace zrbench {

// Every reply writes debug lines. A host that prints them pays for its
// terminal; the benchmarks measure the driver, so the lines are formatted
// (as they are whenever the category "zr.device" is on, its default) and
// then dropped.
inline void silenceLog()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

// Runs the event loop until done() holds; false when milliseconds pass first.
inline bool waitFor(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The driver's "STATUS", or -1 without that record.
inline int statusOf(ZRDeviceInterface *driver)
{
    ZRDeviceProperty *status = driver->property_ptr("STATUS");
    return status ? status->value().toInt() : -1;
}

// A listening TCP socket on 127.0.0.1 and a free port the kernel picks, as
// a raw descriptor; port receives the port. The caller closes it.
inline int listenOnLoopback(int backlog, quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(fd, backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

inline ZRVLT6150MAXCam &root()
{
    static ZRVLT6150MAXCam plugin;
    return plugin;
}

// A driver object with the model's full catalogue, as a host gets it.
inline ZRCommonInterface *newDriver()
{
    return static_cast<ZRCommonInterface *>(root().initInstance());
}

// A plain cutting job in the cutter's plotter language, bytes ASCII only:
// pen-up moves and pen-down strokes over a sheet, until size bytes.
inline QString jobText(qsizetype size)
{
    QByteArray job;
    job.reserve(size + 64);
    job += "IN;SP1;";
    quint32 x = 1000, y = 1000;
    while (job.size() < size) {
        x = (x * 1103515245u + 12345u) % 40000u;
        y = (y * 22695477u + 1u) % 30000u;
        job += "PU";
        job += QByteArray::number(x);
        job += ',';
        job += QByteArray::number(y);
        job += ";PD";
        job += QByteArray::number((x + 500) % 40000u);
        job += ',';
        job += QByteArray::number((y + 300) % 30000u);
        job += ';';
    }
    job.truncate(size);
    return QString::fromLatin1(job);
}

// Switches the driver's diagnostics (the category "zr.device") for its
// lifetime, with a logging rule as a host does; on is the default.
class DiagnosticsSwitch
{
public:
    explicit DiagnosticsSwitch(bool on)
    {
        if (!on)
            QLoggingCategory::setFilterRules(QStringLiteral("zr.device.debug=false"));
    }
    ~DiagnosticsSwitch() { QLoggingCategory::setFilterRules(QString()); }
    DiagnosticsSwitch(const DiagnosticsSwitch &) = delete;
    DiagnosticsSwitch &operator=(const DiagnosticsSwitch &) = delete;
};

inline QByteArray frame(const QByteArray &body)
{
    // The length field counts itself: two steps settle its digit count.
    const qsizetype l = body.size();
    const qsizetype d1 = QByteArray::number(l + 3).size();
    const qsizetype total = l + 3 + QByteArray::number(l + 3 + d1).size();
    return '\x02' + QByteArray::number(total) + ';' + body + '\x03';
}

// Progress report number n of a job: the count of finished copies and the
// percentage move on with n, so that no report repeats the one before.
inline QByteArray progressReport(qint64 n)
{
    return frame("CCMD;66,1,job.plt,100000," + QByteArray::number(n) + ','
                 + QByteArray::number(double(n % 1000) / 10.0) + ",a,b,c;");
}

// size bytes from a peer that never ends its frame: a frame start, then
// plotter text without ETX.
inline QByteArray unterminated(qsizetype size)
{
    QByteArray bytes("\x02");
    while (bytes.size() < size)
        bytes += "PU1000,2000;PD1500,2300;";
    bytes.truncate(size);
    return bytes;
}

} // namespace zrbench
