#include "Doctor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "Session.h"
#include "ZRDeviceProperty.h"

namespace {

// Prints each check; the first failure becomes the closing verdict.
class Report
{
public:
    explicit Report(QTextStream &out) : m_out(out) {}

    bool pass(const QString &what)
    {
        m_out << "  ok    " << what << "\n";
        m_out.flush();
        return true;
    }
    bool failed(const QString &what, const QString &fix)
    {
        m_out << "  FAIL  " << what << "\n";
        m_out.flush();
        if (m_what.isEmpty()) {
            m_what = what;
            m_fix = fix;
        }
        return false;
    }
    int finish(const QString &link)
    {
        if (m_what.isEmpty()) {
            m_out << "doctor: the link to " << link << " works\n";
            return ExitOk;
        }
        m_out << "doctor: " << m_what << "; fix: " << m_fix << "\n";
        return ExitFailure;
    }

private:
    QTextStream &m_out;
    QString m_what;
    QString m_fix;
};

QString sysfsNode(dev_t device)
{
    return QStringLiteral("/sys/dev/char/%1:%2").arg(major(device)).arg(minor(device));
}

// The udev match for a node: its subsystem and, for a USB device, the
// vendor and product found above it in sysfs.
QString udevMatch(const QString &path, dev_t device)
{
    QString match;
    const QString subsystem = QFileInfo(QFileInfo(sysfsNode(device) + QStringLiteral("/subsystem")).symLinkTarget()).fileName();
    if (!subsystem.isEmpty())
        match += QStringLiteral("SUBSYSTEM==\"%1\", ").arg(subsystem);
    const QString real = QFileInfo(sysfsNode(device)).canonicalFilePath();
    for (QDir d(real); !real.isEmpty() && d.path().startsWith(QLatin1String("/sys/devices/")); d.cdUp()) {
        QFile vendor(d.filePath(QStringLiteral("idVendor"))), product(d.filePath(QStringLiteral("idProduct")));
        if (vendor.open(QIODevice::ReadOnly) && product.open(QIODevice::ReadOnly))
            return match + QStringLiteral("ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\", ")
                               .arg(QString::fromLatin1(vendor.readAll().trimmed()),
                                    QString::fromLatin1(product.readAll().trimmed()));
    }
    return match + QStringLiteral("KERNEL==\"%1\", ").arg(QFileInfo(path).fileName());
}

QList<gid_t> groupsInDatabase()
{
    const passwd *pw = getpwuid(geteuid());
    if (!pw)
        return {};
    int n = 64;
    QList<gid_t> groups(n);
    if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
        groups.resize(n);
        getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n);
    }
    groups.resize(qMax(n, 0));
    return groups;
}

QList<gid_t> groupsOfThisLogin()
{
    const int n = getgroups(0, nullptr);
    QList<gid_t> groups(qMax(n, 0));
    if (n > 0 && getgroups(n, groups.data()) != n)
        groups.clear();
    groups << getegid();
    return groups;
}

// May this user open the node, and if not, what to change.
bool checkAccess(Report &report, const QString &path, const struct stat &st)
{
    if (::access(path.toLocal8Bit().constData(), R_OK | W_OK) == 0)
        return report.pass(QStringLiteral("this user may read and write %1").arg(path));

    const group *gr = getgrgid(st.st_gid);
    const QString groupName = gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(st.st_gid);
    const passwd *pw = getpwuid(geteuid());
    const QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("$USER");
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    const QString denied = QStringLiteral("%1 may not open %2 (owner group %3, mode %4)")
                               .arg(user, path, groupName)
                               .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    if (groupMayUse && !groupsInDatabase().contains(st.st_gid))
        return report.failed(denied, QStringLiteral("join the group %1 (sudo usermod -aG %1 %2), then log out and in again")
                                         .arg(groupName, user));
    if (groupMayUse && !groupsOfThisLogin().contains(st.st_gid))
        return report.failed(denied, QStringLiteral("%1 is in the group %2 but this login predates it: log out and in again")
                                         .arg(user, groupName));
    const QString rule = udevMatch(path, st.st_rdev) + QStringLiteral("MODE=\"0660\", GROUP=\"plugdev\"");
    return report.failed(denied, QStringLiteral("let the group plugdev open it with a udev rule: "
                                                "echo '%1' | sudo tee /etc/udev/rules.d/70-zr-cutter.rules, "
                                                "sudo udevadm control --reload, sudo udevadm trigger, "
                                                "and join plugdev (sudo usermod -aG plugdev %2)")
                                     .arg(rule, user));
}

bool checkDeviceNode(Report &report, const QString &path)
{
    struct stat st = {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) {
        if (errno == EACCES)
            return report.failed(QStringLiteral("%1 cannot be looked at: a folder on its path is closed to this user").arg(path),
                                 QStringLiteral("check the folders' permissions (ls -ld %1)").arg(QFileInfo(path).path()));
        return report.failed(QStringLiteral("%1 does not exist").arg(path),
                             QStringLiteral("plug the cutter in, switch it on and look for its node "
                                            "(ls /dev/ttyACM* /dev/ttyUSB* /dev/usb/lp*)"));
    }
    report.pass(QStringLiteral("%1 exists").arg(path));
    if (!S_ISCHR(st.st_mode)) {
        const QString kind = S_ISDIR(st.st_mode)    ? QStringLiteral("a folder")
                             : S_ISREG(st.st_mode)  ? QStringLiteral("a regular file")
                             : S_ISBLK(st.st_mode)  ? QStringLiteral("a block device")
                             : S_ISFIFO(st.st_mode) ? QStringLiteral("a pipe")
                                                    : QStringLiteral("a socket");
        return report.failed(QStringLiteral("%1 is %2, not a device").arg(path, kind),
                             QStringLiteral("give the cutter's device node, such as /dev/ttyACM0"));
    }
    if (!checkAccess(report, path, st))
        return false;

    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == EBUSY)
            return report.failed(QStringLiteral("%1 is in use by another program").arg(path),
                                 QStringLiteral("close that program (fuser -v %1 names it)").arg(path));
        return report.failed(QStringLiteral("%1 does not open: %2").arg(path, QString::fromLocal8Bit(strerror(e))),
                             QStringLiteral("unplug the cutter, plug it in again and retry"));
    }
    const bool tty = ::isatty(fd);
    ::close(fd);
    return report.pass(tty ? QStringLiteral("%1 is a character device, a tty, and opens").arg(path)
                           : QStringLiteral("%1 is a character device (not a tty) and opens").arg(path));
}

bool checkNetwork(Report &report, const LinkTarget &link, int timeoutMs)
{
    QHostAddress address;
    if (address.setAddress(link.host)) {
        report.pass(QStringLiteral("%1 is an address").arg(link.host));
    } else {
        const QHostInfo info = QHostInfo::fromName(link.host);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            return report.failed(QStringLiteral("the name %1 does not resolve (%2)").arg(link.host, info.errorString()),
                                 QStringLiteral("check the spelling, or give the cutter's IP address"));
        address = info.addresses().first();
        report.pass(QStringLiteral("%1 resolves to %2").arg(link.host, address.toString()));
    }

    QTcpSocket probe;
    probe.connectToHost(address, link.port);
    if (probe.waitForConnected(timeoutMs)) {
        probe.abort();
        return report.pass(QStringLiteral("port %1 answers").arg(link.port));
    }
    const QString where = QStringLiteral("%1 port %2").arg(address.toString()).arg(link.port);
    if (probe.error() == QAbstractSocket::ConnectionRefusedError)
        return report.failed(QStringLiteral("%1 refuses the connection").arg(where),
                             QStringLiteral("check the port (the cutter listens on 9100 unless set otherwise) and that the cutter is on"));
    if (probe.error() == QAbstractSocket::SocketTimeoutError)
        return report.failed(QStringLiteral("%1 does not answer within %2 s").arg(where).arg(timeoutMs / 1000),
                             QStringLiteral("check that the cutter is on and on this network, and that no firewall blocks the port"));
    return report.failed(QStringLiteral("cannot connect to %1: %2").arg(where, probe.errorString()),
                         QStringLiteral("check the network settings of this machine and of the cutter"));
}

} // namespace

int runDoctor(const Invocation &invocation)
{
    QTextStream out(stdout);
    const LinkTarget &link = invocation.link;
    Report report(out);
    out << "checking the link to " << link.describe() << "\n";

    const bool reachable = link.kind == LinkTarget::Usb ? checkDeviceNode(report, link.path)
                                                        : checkNetwork(report, link, invocation.timeoutMs);
    if (reachable) {
        Session session(invocation);
        QString error;
        if (!session.load(&error)) {
            report.failed(error, QStringLiteral("give the plug-in file with --plugin PATH or ZR_PLUGIN_FILE"));
        } else if (!session.open(&error)) {
            report.failed(QStringLiteral("the driver's connection did not come up"),
                          link.kind == LinkTarget::Usb
                              ? QStringLiteral("the node opens, so unplug and replug the cutter and retry")
                              : QStringLiteral("the port answers, so restart the cutter and retry"));
        } else {
            report.pass(QStringLiteral("the driver connected over %1").arg(link.kind == LinkTarget::Usb ? "USB" : "TCP"));
            ZRDeviceProperty *heartbeat = session.record(QStringLiteral("HEARTBEAT"));
            if (!heartbeat || !session.read({heartbeat}).isEmpty()) {
                report.failed(QStringLiteral("the cutter does not answer the heartbeat"),
                              link.kind == LinkTarget::Usb
                                  ? QStringLiteral("%1 opens but nothing answers on it: check that it is the cutter's node, "
                                                   "and restart the cutter").arg(link.path)
                                  : QStringLiteral("something accepts connections at %1 but does not answer the driver: "
                                                   "check that it is the cutter, and restart it").arg(link.describe()));
            } else {
                report.pass(QStringLiteral("the cutter answers the heartbeat"));
                if (session.identify() && session.simulated())
                    out << "  note  talking to a simulated cutter ("
                        << session.record(QStringLiteral("DEVICE_MODEL"))->value().toString() << ")\n";
            }
        }
    }
    const int code = report.finish(link.describe());
    out.flush();
    return code;
}
