/*
 * Drives one cutter driver object: loads it from its plug-in, opens the link, and reads records by
 * watching their values change. load() has to succeed before open(), and the link must be up
 * before identify() or read() can get answers. The driver reports through its message signal,
 * which onMessage() turns into the link state that the other methods test. Waiting is done in
 * local event loops, so signals are handled, and that state can change, during a call.
 */
#include "Session.h"

#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <climits>

#include "ZRDeviceProperty.h"

Session::Session(const Invocation &invocation, QObject *parent)
    : QObject(parent), m_invocation(invocation)
{
}

Session::~Session()
{
    // The host owns the driver object; deleting it closes the link.
    delete m_driver;
}

bool Session::load(QString *error)
{
    m_loader.setFileName(m_invocation.pluginFile);
    QObject *root = m_loader.instance();
    auto *factory = qobject_cast<ZRDeviceInterface *>(root);
    // A null root means the library did not load, and only then does the loader's error text
    // apply. Otherwise it loaded but does not offer the driver interface.
    if (!factory) {
        *error = root ? QStringLiteral("%1 is not a cutter driver plug-in").arg(m_invocation.pluginFile)
                      : QStringLiteral("cannot load the driver plug-in %1: %2")
                            .arg(m_invocation.pluginFile, m_loader.errorString());
        return false;
    }
    m_driver = factory->initInstance();
    if (!m_driver) {
        *error = QStringLiteral("the plug-in %1 gave no driver object").arg(m_invocation.pluginFile);
        return false;
    }
    connect(m_driver, &ZRDeviceInterface::message, this, &Session::onMessage);
    return true;
}

ZRDeviceProperty *Session::record(const QString &key) const
{
    return m_driver ? m_driver->property_ptr(key.toLatin1().constData()) : nullptr;
}

void Session::onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text)
{
    if (kind == ZRDeviceInterface::DevTasK) {
        emit progressed(text);
        return;
    }
    if (kind != ZRDeviceInterface::DevStatus)
        return;
    // The cloud channel's state says nothing about the cutter's link.
    if (text.startsWith(QLatin1String("WEB SOCKET"))) {
        emit cloudStatus(text);
        return;
    }
    m_lastStatus = text;
    // The leading space matters: "DISCONNECTED." also ends with "CONNECTED.", but has an "S" in
    // front of it.
    if (text.endsWith(QLatin1String(" CONNECTED."))) {
        m_up = true;
        return;
    }
    const bool down = text.contains(QLatin1String("DISCONNECTED")) || text.contains(QLatin1String("ERROR"))
                      || text.contains(QLatin1String("TIMEOUT"));
    // Only a link that was up can be lost. A failure while connecting just leaves its text in
    // m_lastStatus, for the error message of open(). Nothing clears m_lostText afterwards, so
    // linkLost() stays true.
    if (down && m_up) {
        m_up = false;
        m_lostText = text;
        emit lost(text);
    }
}

bool Session::open(QString *error)
{
    const LinkTarget &link = m_invocation.link;
    if (link.kind == LinkTarget::Tcp) {
        m_driver->setIPAddress(link.host);
        if (ZRDeviceProperty *port = record(QStringLiteral("TCP_PORT")))
            port->setValue(int(link.port));
    } else {
        m_driver->setUSBPath(link.path);
    }
    if (!m_driver->connectDevice()) {
        *error = QStringLiteral("the driver would not start a connection to %1").arg(link.describe());
        return false;
    }

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Ends the wait at a status about the cutter's link; m_up then decides the result. It is up to
    // date by that time, because onMessage() was connected earlier, in load(), and slots run in
    // the order they were connected.
    auto conn = connect(m_driver, &ZRDeviceInterface::message, &loop,
                        [&](ZRDeviceInterface::ZRDeviceMessage kind, const QString &text) {
                            if (kind == ZRDeviceInterface::DevStatus && !text.startsWith(QLatin1String("WEB SOCKET")))
                                loop.quit();
                        });
    deadline.start(m_invocation.timeoutMs);
    loop.exec();
    disconnect(conn);

    if (m_up)
        return true;
    const QString advice = QStringLiteral("; run zrctl doctor %1").arg(link.option());
    // A timer that is still running means a status ended the wait, so the link failed; a timer
    // that has run out means no status came in time.
    if (deadline.isActive())
        *error = QStringLiteral("cannot reach the cutter at %1: the link went down (%2)%3")
                     .arg(link.describe(), m_lastStatus, advice);
    else
        *error = QStringLiteral("cannot reach the cutter at %1: no answer within %2 s%3")
                     .arg(link.describe()).arg(m_invocation.timeoutMs / 1000).arg(advice);
    return false;
}

bool Session::identify()
{
    ZRDeviceProperty *info = record(QStringLiteral("DEVICE_INFO"));
    ZRDeviceProperty *model = record(QStringLiteral("DEVICE_MODEL"));
    if (!info || !model)
        return false;
    const bool answered = read({info}).isEmpty();
    // Looked at after the read, when read() has already replaced any mark it put into a record.
    m_simulated = model->value().toString().contains(QLatin1String("(simulated)"));
    return answered;
}

ZRDeviceProperty *Session::readSource(ZRDeviceProperty *target) const
{
    // The driver hands no reply under these codes to a record (they are the
    // job-control and cutting-quality codes), so such a read never shows.
    const int code = target->get_cmd_int();
    if (code == 27 || code == 125)
        return nullptr;
    if (!target->get_cmd_bytes().isEmpty())
        return target;
    // A record without a read of its own may come with a composite read
    // (the machine information answers in one reply).
    for (const QByteArray &name : m_driver->dynamicPropertyNames()) {
        // A candidate must have a read frame of its own and list the target among its children.
        // The children are looked up through the candidate and compared by pointer, so an equal
        // name alone is not enough.
        ZRDeviceProperty *candidate = m_driver->property_ptr(name.constData());
        if (!candidate || candidate == target || candidate->get_cmd_bytes().isEmpty())
            continue;
        const QStringList children = candidate->value().toStringList();
        for (const QString &child : children)
            if (candidate->property_ptr(child.toLatin1().constData()) == target)
                return candidate;
    }
    return nullptr;
}

// A value no cutter reports, of the record's own type, so that reply
// decoding (which keeps the type) shows by a change that an answer came.
static bool pendingMark(const QVariant &value, QVariant *mark)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
        *mark = INT_MIN;
        return true;
    case QMetaType::UInt:
        *mark = UINT_MAX;
        return true;
    case QMetaType::Double:
        *mark = -1.25e300;
        return true;
    case QMetaType::QString:
        *mark = QStringLiteral("\x01pending");
        return true;
    default:
        return false;
    }
}

static bool answered(const QVariant &now, const QVariant &mark)
{
    // A change of type counts as an answer too, not only a change of value.
    return now.metaType() != mark.metaType() || now != mark;
}

QList<ZRDeviceProperty *> Session::read(const QList<ZRDeviceProperty *> &records)
{
    struct Watch { ZRDeviceProperty *record; QVariant before; QVariant mark; };
    QList<Watch> watches;
    QList<ZRDeviceProperty *> sources;
    bool blind = false; // some value cannot be watched: give the reply a moment instead

    for (ZRDeviceProperty *record : records) {
        ZRDeviceProperty *source = readSource(record);
        // Records that share a composite lead to one frame: asking for two of its children sends a
        // single read. All its children are then watched, so the result can name siblings that
        // were not asked for. A record without a source is skipped and not reported.
        if (!source || sources.contains(source))
            continue;
        sources << source;
        QList<ZRDeviceProperty *> targets;
        if (source->value().metaType().id() == QMetaType::QStringList) {
            const QStringList children = source->value().toStringList();
            for (const QString &child : children)
                if (ZRDeviceProperty *c = source->property_ptr(child.toLatin1().constData()))
                    targets << c;
        } else {
            targets << source;
        }
        for (ZRDeviceProperty *target : targets) {
            QVariant mark;
            if (!pendingMark(target->value(), &mark)) {
                blind = true;
                continue;
            }
            watches.append({target, target->value(), mark});
            // The old value is saved first, and all marks are in place before the first frame
            // leaves. A mark set later could overwrite a reply.
            target->setValue(mark);
        }
    }
    for (ZRDeviceProperty *source : sources)
        send(source->get_cmd_bytes());

    QElapsedTimer clock;
    clock.start();
    auto pending = [&] {
        for (const Watch &w : watches)
            if (!answered(w.record->value(), w.mark))
                return true;
        return false;
    };
    // Checks every 10 ms or so, and the event loop inside wait() lets replies arrive. A lost link
    // ends it early, since no more answers can come.
    while (clock.elapsed() < m_invocation.timeoutMs && !linkLost() && pending())
        wait(10);
    if (blind && !linkLost())
        wait(300);

    QList<ZRDeviceProperty *> unanswered;
    for (const Watch &w : watches) {
        // Puts the old value back, so that no mark stays behind as if it were a reading.
        if (!answered(w.record->value(), w.mark)) {
            w.record->setValue(w.before);
            unanswered << w.record;
        }
    }
    return unanswered;
}

void Session::send(const QByteArray &frame)
{
    m_driver->sendCMD(frame);
}

void Session::wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void Session::drain()
{
    // A TCP link's bytes sit in its socket until the event loop writes them.
    QDeadlineTimer deadline(2000);
    const QList<QAbstractSocket *> sockets = m_driver->findChildren<QAbstractSocket *>();
    for (QAbstractSocket *socket : sockets) {
        // All sockets share the one deadline of 2 seconds. The wait is kept at 1 ms or more, in
        // case the time runs out between the test and the call.
        while (socket->bytesToWrite() > 0 && !deadline.hasExpired())
            socket->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    // The loop above sees only bytes queued in sockets, so a USB link gets a longer fixed time
    // instead.
    wait(m_invocation.link.kind == LinkTarget::Usb ? 200 : 20);
}
