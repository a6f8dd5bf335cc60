// doctor: finds out why a link does not come up, one check at a time, and
// says what to change.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Commands.h"
#include "Connection.h"
#include "ExitCode.h"
#include "Options.h"
#include "Output.h"
#include "UsbChannel.h"
#include "ZRDeviceProperty.h"
#include "ZRLink.h"
#include "ZRProtocol.h"

namespace {

// Prints each check; the first failure becomes the closing verdict.
class Report
{
public:
    explicit Report(QTextStream &out) : m_out(out) {}

    // Returns true, as failed() returns false, so that a check can print its line and hand back
    // its result in one return statement.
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
        // Later failures are still printed but do not replace the first. An empty m_what stands
        // for "no failure yet", so the text given to failed() must not be empty.
        if (m_what.isEmpty()) {
            m_what = what;
            m_fix = fix;
        }
        return false;
    }
    // Turns the recorded checks into the closing line and the exit status. The link text is used
    // only on success; on failure the first failed check speaks for itself.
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

// The rule we ship gives the user at the seat access to the cutter's
// device and its nodes.
QString udevAdvice(const QString &user)
{
    // Just the file name is shown, because the advice names the folders itself. Both values go
    // into one arg() call, so a percent sign in one of them is not taken for a placeholder.
    const QString rule = QFileInfo(UsbChannel::udevRuleFile()).fileName();
    return QStringLiteral("install the udev rule %1 that comes with the tools package (it puts it in "
                          "/usr/lib/udev/rules.d; by hand, copy it to /etc/udev/rules.d), then run sudo udevadm "
                          "control --reload && sudo udevadm trigger and plug the cutter in again; or let %2 join "
                          "the device's group")
        .arg(rule, user);
}

// The groups the system's user database gives this user now, which may differ from those this
// process runs with; checkAccess() compares the two. Empty when the user has no entry.
QList<gid_t> groupsInDatabase()
{
    const passwd *pw = getpwuid(geteuid());
    if (!pw)
        return {};
    int n = 64;
    QList<gid_t> groups(n);
    // When the list is too small, getgrouplist() returns -1 and sets n to the number needed. For a
    // user in 70 groups the first call with room for 64 fails, n becomes 70 and the second call
    // fits.
    if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
        groups.resize(n);
        getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n);
    }
    // Cuts the list to the groups really filled in. With 5 groups the other 59 entries would
    // remain zero and make the user look like a member of group 0, which is root's.
    groups.resize(qMax(n, 0));
    return groups;
}

// The groups this process holds, fixed at login: a group joined since then is missing here
// although groupsInDatabase() has it.
QList<gid_t> groupsOfThisLogin()
{
    // A size of zero asks only for the count, which then sizes the list for the second call.
    const int n = getgroups(0, nullptr);
    QList<gid_t> groups(qMax(n, 0));
    if (n > 0 && getgroups(n, groups.data()) != n)
        groups.clear();
    // Added by hand because POSIX leaves open whether getgroups() includes the effective group. A
    // duplicate does no harm, as the list is only searched.
    groups << getegid();
    return groups;
}

// May this user open the node, and if not, what to change.
bool checkAccess(Report &report, const QString &path, const struct stat &st)
{
    // Both rights are needed, since the node is later opened for reading and writing.
    if (::access(path.toLocal8Bit().constData(), R_OK | W_OK) == 0)
        return report.pass(QStringLiteral("this user may read and write %1").arg(path));

    const group *gr = getgrgid(st.st_gid);
    const QString groupName = gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(st.st_gid);
    const passwd *pw = getpwuid(geteuid());
    const QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("$USER");
    // Both group bits must be set for membership to help: mode 0660 passes, while 0640 lets the
    // group read but not write, so joining it would not be enough.
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // The mask drops the file type bits, so a character device with st_mode 020660 is shown as
    // mode 0660.
    const QString denied = QStringLiteral("%1 may not open %2 (owner group %3, mode %4)")
                               .arg(user, path, groupName)
                               .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    // The order of the next two tests matters. A user missing from the database's group must join
    // it first; only for one who is already a member there does a missing group in this process
    // mean that the login is older than the membership.
    if (groupMayUse && !groupsInDatabase().contains(st.st_gid))
        return report.failed(denied, QStringLiteral("join the group %1 (sudo usermod -aG %1 %2), then log out and in again")
                                         .arg(groupName, user));
    if (groupMayUse && !groupsOfThisLogin().contains(st.st_gid))
        return report.failed(denied, QStringLiteral("%1 is in the group %2 but this login predates it: log out and in again")
                                         .arg(user, groupName));
    // Reached when the group bits do not grant access, or when the user already holds the group
    // and is still refused, so joining a group is not the first advice.
    return report.failed(denied, udevAdvice(user));
}

// Goes from existence to file type, permission and a trial open, and stops at the first failure,
// because each step relies on the one before it.
bool checkDeviceNode(Report &report, const QString &path)
{
    struct stat st = {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) {
        // For stat(), EACCES concerns the folders leading to the node and not the node itself,
        // whose own mode does not matter for looking at it.
        if (errno == EACCES)
            return report.failed(QStringLiteral("%1 cannot be looked at: a folder on its path is closed to this user").arg(path),
                                 QStringLiteral("check the folders' permissions (ls -ld %1)").arg(QFileInfo(path).path()));
        return report.failed(QStringLiteral("%1 does not exist").arg(path),
                             QStringLiteral("plug the cutter in, switch it on and look for its node "
                                            "(ls /dev/ttyACM* /dev/ttyUSB* /dev/usb/lp*)"));
    }
    report.pass(QStringLiteral("%1 exists").arg(path));
    if (!S_ISCHR(st.st_mode)) {
        // stat() follows symbolic links, so a link is judged by its target and never shows up as a
        // kind here; what is left after these tests is a socket.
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

    // O_NOCTTY keeps a tty from becoming this process's controlling terminal, and O_NONBLOCK keeps
    // the open from waiting for a carrier signal on a serial line.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the messages below may make calls that change errno.
        const int e = errno;
        if (e == EBUSY)
            return report.failed(QStringLiteral("%1 is in use by another program").arg(path),
                                 QStringLiteral("close that program (fuser -v %1 names it)").arg(path));
        return report.failed(QStringLiteral("%1 does not open: %2").arg(path, QString::fromLocal8Bit(strerror(e))),
                             QStringLiteral("unplug the cutter, plug it in again and retry"));
    }
    // Asked while the descriptor is still open. Either answer passes; it only changes the wording.
    const bool tty = ::isatty(fd);
    ::close(fd);
    return report.pass(tty ? QStringLiteral("%1 is a character device, a tty, and opens").arg(path)
                           : QStringLiteral("%1 is a character device (not a tty) and opens").arg(path));
}


// Without an entry in the user database the text "$USER" is used, which a shell fills in when the
// user pastes an advised command.
QString currentUser()
{
    const passwd *pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("$USER");
}

// A device that discovery lists: what it is, and whether this user may open it.
bool checkCandidate(Report &report, const UsbChannel::Candidate &candidate)
{
    // Goes by what discovery recorded about access and does not open the device itself.
    if (!candidate.accessible)
        return report.failed(QStringLiteral("%1 (%2) cannot be opened: %3")
                                 .arg(candidate.path, candidate.description, candidate.accessProblem),
                             udevAdvice(currentUser()));
    return report.pass(QStringLiteral("%1 (%2) may be opened").arg(candidate.path, candidate.description));
}

// The candidate a path names: the same path, the same node under another
// name (/dev/serial/by-id links), or the device whose listed path carries a
// serial number after the ids given ("usb:1209:0001" names
// "usb:1209:0001:SERIAL").
std::optional<UsbChannel::Candidate> findCandidate(const QList<UsbChannel::Candidate> &candidates, const QString &path)
{
    // Empty when the path does not exist as a file, as with a "usb:" name. The test for that below
    // is needed: otherwise two names without a file would both resolve to nothing and count as the
    // same node.
    const QString real = QFileInfo(path).canonicalFilePath();
    for (const UsbChannel::Candidate &candidate : candidates) {
        // The colon added to the prefix makes the ids match whole: "usb:1209:0001" finds
        // "usb:1209:0001:SERIAL", but "usb:1209:000" does not. When several devices share the ids,
        // the first in discovery's order is taken.
        if (candidate.path.compare(path, Qt::CaseInsensitive) == 0
            || (!real.isEmpty() && QFileInfo(candidate.path).canonicalFilePath() == real)
            || (!path.startsWith(QLatin1Char('/'))
                && candidate.path.startsWith(path + QLatin1Char(':'), Qt::CaseInsensitive)))
            return candidate;
    }
    return std::nullopt;
}

bool checkUsbTarget(Report &report, const QString &path)
{
    const QList<UsbChannel::Candidate> candidates = UsbChannel::candidates();
    const std::optional<UsbChannel::Candidate> candidate = findCandidate(candidates, path);
    // A file path is checked on the node itself even when discovery does not list it; a match
    // merely adds a line saying what the device is. A name that is not a path has no node to look
    // at, so there discovery decides.
    if (path.startsWith(QLatin1Char('/'))) {
        if (candidate)
            report.pass(QStringLiteral("%1 is %2").arg(path, candidate->description));
        return checkDeviceNode(report, path);
    }
    if (!candidate)
        return report.failed(QStringLiteral("no plugged-in device matches %1").arg(path),
                             QStringLiteral("plug the cutter in and switch it on; zrctl devices lists what is there"));
    return checkCandidate(report, *candidate);
}

// Without a cutter named: every device discovery finds.
int checkAllDevices(Report &report)
{
    out() << "checking the devices a cutter may be on\n";
    const QList<UsbChannel::Candidate> candidates = UsbChannel::candidates();
    // An empty list has to be recorded as a failure, because finish() would otherwise find none
    // and say that the devices work.
    if (candidates.isEmpty())
        report.failed(QStringLiteral("no USB or serial device that may be a cutter is plugged in"),
                      QStringLiteral("plug the cutter in and switch it on, or give a network cutter with --tcp"));
    // The results are ignored so that all devices get their line; one that cannot be opened is
    // still enough to make the verdict a failure.
    for (const UsbChannel::Candidate &candidate : candidates)
        checkCandidate(report, candidate);
    return report.finish(QStringLiteral("the devices"));
}

// Advice for a link that would not come up, by its reason.
void linkFailed(Report &report, const Connection &connection, const LinkTarget &link)
{
    // The reason is that of the connection attempt just made, so this is called only after
    // connectLink() has returned false.
    const ZRLink *zrLink = connection.link();
    const QString where = link.describe();
    switch (zrLink->reason()) {
    case ZRLink::Refused:
        report.failed(QStringLiteral("%1 refuses the connection").arg(where),
                      QStringLiteral("check the port (the cutter listens on %1 unless set otherwise) and that the cutter is on")
                          .arg(ZRProtocol::DefaultTcpPort));
        break;
    case ZRLink::HostNotFound:
        report.failed(QStringLiteral("the name %1 does not resolve").arg(link.host),
                      QStringLiteral("check the spelling, or give the cutter's IP address"));
        break;
    case ZRLink::TimedOut:
        // The advice depends on the channel: a silent network address may be the network's fault,
        // while for USB replugging is the first thing to try.
        report.failed(QStringLiteral("%1 does not answer within the time limit").arg(where),
                      link.kind == LinkTarget::Tcp
                          ? QStringLiteral("check that the cutter is on and on this network, and that no firewall blocks the port")
                          : QStringLiteral("unplug the cutter, plug it in again and retry"));
        break;
    case ZRLink::PermissionDenied:
        report.failed(QStringLiteral("this user may not open %1").arg(where), udevAdvice(currentUser()));
        break;
    case ZRLink::NoSuchDevice:
        report.failed(QStringLiteral("%1 does not exist").arg(where),
                      QStringLiteral("plug the cutter in and switch it on; zrctl devices lists what is there"));
        break;
    // Reasons without advice of their own still show the link's own text, so none goes
    // unexplained.
    default:
        report.failed(QStringLiteral("the driver's connection to %1 did not come up: %2").arg(where, zrLink->reasonText()),
                      link.kind == LinkTarget::Usb ? QStringLiteral("unplug and replug the cutter and retry")
                                                   : QStringLiteral("restart the cutter and retry"));
    }
}

} // namespace

// Checks from the outside in: the device, the plug-in, the connection, then an answer from the
// cutter. Each stage returns at its first failure, since the later ones could only fail as a
// consequence and would hide the cause.
int runDoctor(const Invocation &invocation)
{
    Report report(out());
    const LinkTarget &link = invocation.link;
    if (link.kind == LinkTarget::None)
        return checkAllDevices(report);

    out() << "checking the link to " << link.describe() << "\n";
    // Only USB targets have a device to examine before the driver is involved; a TCP target goes
    // straight on to the plug-in.
    if (link.kind == LinkTarget::Usb && !checkUsbTarget(report, link.path))
        return report.finish(link.describe());

    Connection connection(invocation);
    if (connection.load() != ExitOk) {
        report.failed(QStringLiteral("the driver plug-in does not load"),
                      QStringLiteral("give the plug-in file with --plugin PATH or ZR_PLUGIN"));
        return report.finish(link.describe());
    }
    report.pass(QStringLiteral("the driver plug-in %1 loads").arg(connection.pluginFile()));
    // Uses connectLink() and not open(), which would print its own message with the advice to run
    // doctor.
    if (!connection.connectLink()) {
        linkFailed(report, connection, link);
        return report.finish(link.describe());
    }
    report.pass(QStringLiteral("the driver connected over %1").arg(link.kind == LinkTarget::Usb ? "USB" : "TCP"));
    // A connection alone does not prove that a cutter is at the other end: a port or a tty can
    // open with something else behind it, so an answer to a record read is required.
    if (connection.read({QStringLiteral("HEARTBEAT")}) != ExitOk) {
        report.failed(QStringLiteral("the cutter does not answer the heartbeat"),
                      link.kind == LinkTarget::Usb
                          ? QStringLiteral("%1 opens but nothing answers on it: check that it is the cutter's device, "
                                           "and restart the cutter").arg(link.path)
                          : QStringLiteral("something accepts connections at %1 but does not answer the driver: "
                                           "check that it is the cutter, and restart it").arg(link.describe()));
        return report.finish(link.describe());
    }
    report.pass(QStringLiteral("the cutter answers the heartbeat"));
    // Only adds a note. The heartbeat has already shown that the link works, so a failed
    // identify() is not recorded and leaves the verdict as it is.
    if (connection.identify() == ExitOk && connection.simulated())
        out() << "  note  talking to a simulated cutter\n";
    return report.finish(link.describe());
}
