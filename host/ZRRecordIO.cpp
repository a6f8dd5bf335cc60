/*
 * Reads and writes cutter settings by key, as request objects that end with one finished() signal.
 * read() and write() make a request for the link and start it; the request resolves its keys to
 * records, sends frames through the link and gathers the replies by signal. A write has two
 * phases: it sends the values and collects the answers, then asks for the accepted values again to
 * compare them. Replies, the deadline and a lost link all lead to finish(), which acts only the
 * first time. The results are complete once finished() is emitted.
 */
#include "ZRRecordIO.h"

#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRLink.h"
#include "ZRProtocol.h"
#include "ZRRecords.h"
#include "ZRValueCheck.h"

namespace {

// The leaves behind a key: a group's parts, or the record itself.
QList<ZRRecords::Child> leavesOf(ZRDeviceInterface *driver, const QString &key, ZRDeviceProperty *record)
{
    // A group that has a read source of its own is asked as a whole; only a group without one is
    // split into its parts. A record without parts is its own single leaf.
    const QList<ZRRecords::Child> parts = ZRRecords::children(record);
    if (!parts.isEmpty() && !ZRRecords::readSource(driver, record))
        return parts;
    return {{ZRRecords::canonicalKey(driver, key), record}};
}

// The driver hands no reply under these codes to a record.
bool answersReachRecord(const ZRDeviceProperty *record)
{
    // This is the code the record is written with. A write under 27 or 125 is therefore sent
    // without waiting for an answer.
    const int code = record->set_cmd_int();
    return code != ZRProtocol::CutQuality && code != ZRProtocol::JobControl;
}

// A request ends with an error as soon as its link is no longer up.
template<typename Finish>
QMetaObject::Connection finishOnLinkLoss(ZRLink *link, QObject *request, Finish finish)
{
    // The request is the context object, so the connection ends with it at the latest; it is also
    // returned so that the request can cut it sooner. A disconnect from our own side counts as a
    // loss too.
    return QObject::connect(link, &ZRLink::stateChanged, request, [link, finish](ZRLink::State state) {
        if (state != ZRLink::Connected)
            finish(ZRRecordIO::tr("The link was lost: %1.").arg(link->reasonText()));
    });
}

} // namespace

// ---- read ----------------------------------------------------------------

ZRReadRequest::ZRReadRequest(ZRLink *link)
    : QObject(link), m_link(link)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        finish(ZRRecordIO::tr("The cutter did not answer in time."));
    });
}

ZRReadRequest::~ZRReadRequest()
{
    // Without this the connections would last until the QObject base is destroyed, which is after
    // the members their handlers use.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        QObject::disconnect(c);
}

QStringList ZRReadRequest::keys() const
{
    QStringList list;
    for (const Leaf &leaf : m_leaves)
        list << leaf.key;
    // Unknown keys come last, so the order can differ from the one asked for, and a split group
    // appears as its parts.
    return list + m_unknown;
}

QStringList ZRReadRequest::answered() const
{
    QStringList list;
    // A leaf is judged by its source, so one reply answers all leaves that share it.
    for (const Leaf &leaf : m_leaves)
        if (leaf.source && m_sources.value(leaf.source.data()))
            list << leaf.key;
    return list;
}

QStringList ZRReadRequest::unanswered() const
{
    QStringList list;
    // A leaf with neither source nor record counts here; one with a record but no source belongs
    // to unreadable(), so no leaf is in both lists.
    for (const Leaf &leaf : m_leaves)
        if (leaf.source ? !m_sources.value(leaf.source.data()) : !leaf.record)
            list << leaf.key;
    return list;
}

QStringList ZRReadRequest::unreadable() const
{
    QStringList list;
    for (const Leaf &leaf : m_leaves)
        if (leaf.record && !leaf.source)
            list << leaf.key;
    return list;
}

bool ZRReadRequest::ok() const
{
    return m_finished && unanswered().isEmpty() && unreadable().isEmpty() && m_unknown.isEmpty();
}

QString ZRReadRequest::errorString() const
{
    if (ok())
        return QString();
    QStringList parts;
    if (!m_error.isEmpty())
        parts << m_error;
    for (const QString &key : m_unknown)
        parts << ZRRecordIO::tr("There is no setting %1.").arg(key);
    // Narrower than unanswered(): a leaf that has lost both source and record is not named here.
    QStringList silent;
    for (const Leaf &leaf : m_leaves)
        if (leaf.source && !m_sources.value(leaf.source.data()))
            silent << leaf.key;
    if (!silent.isEmpty())
        parts << ZRRecordIO::tr("Not answered: %1.").arg(silent.join(QLatin1String(", ")));
    const QStringList cannot = unreadable();
    if (!cannot.isEmpty())
        parts << ZRRecordIO::tr("The cutter cannot be asked for %1.").arg(cannot.join(QLatin1String(", ")));
    return parts.join(QLatin1Char(' '));
}

void ZRReadRequest::start(const QStringList &keys, int timeoutMs)
{
    ZRDeviceInterface *driver = m_link ? m_link->driver() : nullptr;
    for (const QString &key : keys) {
        ZRDeviceProperty *record = driver ? ZRRecords::find(driver, key) : nullptr;
        if (!record) {
            m_unknown << key;
            continue;
        }
        for (const ZRRecords::Child &leaf : leavesOf(driver, key, record)) {
            ZRDeviceProperty *source = ZRRecords::readSource(driver, leaf.record);
            m_leaves.append({leaf.key, leaf.record, source});
            // Parts read through the same source share one entry, so that source is asked and
            // waited for once.
            if (source && !m_sources.contains(source))
                m_sources.insert(source, false);
        }
    }
    if (!m_link || !m_link->isUp()) {
        // Queued, so that the caller can still connect to finished() after read() has returned.
        QMetaObject::invokeMethod(this, [this] { finish(ZRRecordIO::tr("The cutter is not connected.")); },
                                  Qt::QueuedConnection);
        return;
    }
    // All keys were unknown or have no read source. No error is passed, as errorString() names
    // those keys itself.
    if (m_sources.isEmpty()) {
        QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
        return;
    }
    m_connections << finishOnLinkLoss(m_link, this, [this](const QString &error) { finish(error); });
    const QList<ZRDeviceProperty *> sources = m_sources.keys();
    // All watches are in place before the first frame goes out, so a reply that arrives during
    // send() is counted.
    for (ZRDeviceProperty *source : sources)
        m_connections << connect(source, &ZRDeviceProperty::replied, this, [this, source] { onReplied(source); });
    // One limit for all replies together, not one per record. A timeout of 0 or less becomes 1 ms.
    m_deadline.start(qMax(1, timeoutMs));
    // In key order, as the host asked.
    QList<ZRDeviceProperty *> sent;
    // Sending can set off signals whose receivers end this request or delete it or the link. The
    // check after each send must test alive first, because the other two conditions read members.
    const QPointer<ZRReadRequest> alive(this);
    for (const Leaf &leaf : std::as_const(m_leaves)) {
        if (!leaf.source || sent.contains(leaf.source.data()))
            continue;
        sent << leaf.source.data();
        m_link->send(leaf.source->get_cmd_bytes());
        if (!alive || m_finished || !m_link)
            return;
    }
}

void ZRReadRequest::onReplied(ZRDeviceProperty *source)
{
    if (m_finished)
        return;
    m_sources.insert(source, true);
    // With two sources, the first reply still finds a false entry and returns; the second finds
    // none and finishes. A repeated reply from one source changes nothing.
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it)
        if (!it.value())
            return;
    finish();
}

void ZRReadRequest::finish(const QString &error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        QObject::disconnect(c);
    m_connections.clear();
    // The text is dropped when no key is unanswered or unknown. If the link is down but the only
    // key asked has no read source, errorString() then says just that it cannot be asked for.
    if (!unanswered().isEmpty() || !m_unknown.isEmpty())
        m_error = error;
    // Nothing may follow the signal, since a receiver could delete the request.
    emit finished();
}

// ---- write ---------------------------------------------------------------

ZRWriteRequest::ZRWriteRequest(ZRLink *link)
    : QObject(link), m_link(link)
{
    // The timer serves both phases. If the answers run late, the values accepted so far are still
    // read back; a second expiry ends the request. With a limit of 2000 ms a write can thus take
    // about 4000 ms.
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_readingBack)
            finish();
        else
            readBack();
    });
}

ZRWriteRequest::~ZRWriteRequest()
{
    dropConnections();
}

void ZRWriteRequest::dropConnections()
{
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        QObject::disconnect(c);
    m_connections.clear();
}

QStringList ZRWriteRequest::keys() const
{
    QStringList list;
    for (const Item &item : m_items)
        list << item.key;
    return list;
}

const ZRWriteRequest::Item *ZRWriteRequest::item(const QString &key) const
{
    // Case is ignored and the first match wins. The pointer is valid only as long as the list is
    // not changed.
    for (const Item &item : m_items)
        if (item.key.compare(key, Qt::CaseInsensitive) == 0)
            return &item;
    return nullptr;
}

int ZRWriteRequest::answer(const QString &key) const
{
    const Item *it = item(key);
    // -1 stands for a key that is not in the request; a negative answer of an item means none has
    // come yet.
    return it ? it->answer : -1;
}

QVariant ZRWriteRequest::held(const QString &key) const
{
    const Item *it = item(key);
    return it ? it->held : QVariant();
}

QString ZRWriteRequest::heldText(const QString &key) const
{
    const Item *it = item(key);
    if (!it)
        return QString();
    return it->record ? ZRValueCheck::displayText(it->record, it->held) : it->held.toString();
}

bool ZRWriteRequest::taken(const QString &key) const
{
    const Item *it = item(key);
    if (!it)
        return false;
    // No answer can be had for such an item, so having finished without being held back is all
    // that counts.
    if (!it->confirmable)
        return m_finished && !m_notSent;
    // The value as sent is compared with the one held, which finish() fills in, so the result
    // means nothing before that.
    return it->answer == 0 && it->record && ZRValueCheck::sameValue(it->record, it->device, it->held);
}

bool ZRWriteRequest::rounded(const QString &key) const
{
    const Item *it = item(key);
    return it && it->rounded;
}

QString ZRWriteRequest::requestedText(const QString &key) const
{
    const Item *it = item(key);
    return it ? it->requested : QString();
}

bool ZRWriteRequest::confirmed(const QString &key) const
{
    const Item *it = item(key);
    // Without a read source the answer alone is enough; with one the read-back must have arrived
    // as well. This does not say that the values agree, which taken() decides.
    return it && it->confirmable && it->answer == 0 && (!it->source || it->readBack);
}

QStringList ZRWriteRequest::unanswered() const
{
    QStringList list;
    // Nothing went out, so no answer is missing.
    if (m_notSent)
        return list;
    for (const Item &item : m_items)
        if (item.confirmable && (item.answer < 0 || (item.source && !item.readBack)))
            list << item.key;
    return list;
}

bool ZRWriteRequest::ok() const
{
    if (!m_finished || m_notSent || !m_error.isEmpty())
        return false;
    for (const Item &item : m_items)
        if (!taken(item.key))
            return false;
    return unanswered().isEmpty();
}

QString ZRWriteRequest::errorString() const
{
    // An error of the whole request, such as a lost link, replaces the texts for the single items.
    if (!m_error.isEmpty() || !m_finished)
        return m_error;
    QStringList parts;
    for (const Item &item : m_items) {
        if (!item.confirmable)
            continue;
        // The order matters, as each test relies on the ones before it. An item answered with 0
        // and read back as 45 after 50 was written passes the first three and is reported as a
        // difference.
        if (item.answer < 0)
            parts << ZRRecordIO::tr("%1: the cutter did not answer the write.").arg(item.key);
        else if (item.answer != 0)
            parts << ZRRecordIO::tr("%1: the cutter refused the value (answer %2).").arg(item.key).arg(item.answer);
        else if (item.source && !item.readBack)
            parts << ZRRecordIO::tr("%1: the cutter did not answer the read-back.").arg(item.key);
        else if (!taken(item.key))
            parts << ZRRecordIO::tr("%1: wrote %2, the cutter holds %3.")
                         .arg(item.key, ZRValueCheck::displayText(item.record, item.device), heldText(item.key));
    }
    return parts.join(QLatin1Char(' '));
}

void ZRWriteRequest::start(const QList<QPair<QString, QVariant>> &values, int timeoutMs)
{
    m_timeoutMs = qMax(1, timeoutMs);
    ZRDeviceInterface *driver = m_link ? m_link->driver() : nullptr;
    QStringList problems;
    for (const auto &value : values) {
        Item item;
        item.key = value.first;
        item.requested = value.second.toString();
        ZRDeviceProperty *record = driver ? ZRRecords::find(driver, value.first) : nullptr;
        if (!record) {
            problems << ZRRecordIO::tr("There is no setting %1.").arg(value.first);
            m_items.append(item);
            continue;
        }
        item.key = ZRRecords::canonicalKey(driver, value.first);
        item.record = record;
        const ZRValueCheck::Result checked = ZRValueCheck::check(record, item.requested, item.key);
        if (!checked.ok)
            problems << checked.error;
        item.device = checked.device;
        item.rounded = checked.rounded;
        // Saved before setValue() changes the record; finish() puts it back when the cutter did
        // not accept the new value.
        item.before = record->value();
        item.confirmable = answersReachRecord(record);
        item.source = item.confirmable ? ZRRecords::readSource(driver, record) : nullptr;
        m_items.append(item);
    }
    // All or nothing: if one of three keys is unknown or one value fails its check, none of the
    // three is sent and no record is changed.
    if (!problems.isEmpty() || !m_link || !m_link->isUp()) {
        m_notSent = true;
        const QString error = problems.isEmpty() ? ZRRecordIO::tr("The cutter is not connected.")
                                                 : problems.join(QLatin1Char(' '));
        QMetaObject::invokeMethod(this, [this, error] { finish(error); }, Qt::QueuedConnection);
        return;
    }
    m_connections << finishOnLinkLoss(m_link, this, [this](const QString &error) { finish(error); });
    for (int i = 0; i < m_items.size(); ++i) {
        ZRDeviceProperty *record = m_items[i].record;
        if (!m_items[i].confirmable)
            continue;
        // A write is answered by the record's answer code, or by an echo the
        // driver decodes into the record.
        m_connections << connect(record, &ZRDeviceProperty::retStatus, this, [this, i](int s) { onAnswer(i, s); });
        // Whichever of the two signals comes first sets the answer. An echo counts as 0, the code
        // for accepted.
        m_connections << connect(record, &ZRDeviceProperty::replied, this, [this, i] { onAnswer(i, 0); });
    }
    m_deadline.start(m_timeoutMs);
    const QPointer<ZRWriteRequest> alive(this);
    bool waiting = false;
    for (Item &item : m_items) {
        // The record must hold the new value first, since set_cmd_bytes() is given none. Receivers
        // of the change may end or delete the request, hence the check before sending.
        item.record->setValue(item.device);
        if (!alive || m_finished)
            return;
        m_link->send(item.record->set_cmd_bytes());
        if (!alive || m_finished || !m_link)
            return;
        waiting = waiting || item.confirmable;
    }
    // No reply will come for any item, or the list was empty, so the request ends now rather than
    // at the deadline.
    if (!waiting)
        QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
}

void ZRWriteRequest::onAnswer(int index, int status)
{
    if (m_finished || m_readingBack || index < 0 || index >= m_items.size())
        return;
    Item &item = m_items[index];
    // The first answer stands: after a refusal with 3, a later echo does not turn it into 0.
    if (item.answer >= 0)
        return;
    item.answer = status;
    // Items that cannot be confirmed are passed over, or the second phase would start only at the
    // deadline.
    for (const Item &other : std::as_const(m_items))
        if (other.confirmable && other.answer < 0)
            return;
    readBack();
}

void ZRWriteRequest::readBack()
{
    // Both the last answer and the deadline lead here; the flag lets just one of them start the
    // phase and makes onAnswer() ignore late answers.
    if (m_finished || m_readingBack)
        return;
    m_readingBack = true;
    m_deadline.stop();
    // Only the link watch stays; the answer watches go.
    dropConnections();
    m_connections << finishOnLinkLoss(m_link, this, [this](const QString &error) { finish(error); });
    QList<ZRDeviceProperty *> toSend;
    for (const Item &item : std::as_const(m_items)) {
        // Refused and unanswered items are not asked for again. A shared source is asked once, so
        // three accepted items over two sources give two frames.
        if (!item.source || item.answer != 0 || toSend.contains(item.source.data()))
            continue;
        toSend << item.source.data();
        m_readSources.insert(item.source.data(), false);
        ZRDeviceProperty *source = item.source.data();
        m_connections << connect(source, &ZRDeviceProperty::replied, this, [this, source] { onReadBack(source); });
    }
    // No accepted value can be read back, for example because all were refused, so the answers
    // already settle the result.
    if (toSend.isEmpty()) {
        finish();
        return;
    }
    // The second phase gets the full limit again.
    m_deadline.start(m_timeoutMs);
    const QPointer<ZRWriteRequest> alive(this);
    for (ZRDeviceProperty *source : std::as_const(toSend)) {
        m_link->send(source->get_cmd_bytes());
        if (!alive || m_finished || !m_link)
            return;
    }
}

void ZRWriteRequest::onReadBack(ZRDeviceProperty *source)
{
    if (m_finished)
        return;
    m_readSources.insert(source, true);
    // One reply covers each item read through this source.
    for (Item &item : m_items)
        if (item.source == source)
            item.readBack = true;
    for (auto it = m_readSources.cbegin(); it != m_readSources.cend(); ++it)
        if (!it.value())
            return;
    finish();
}

void ZRWriteRequest::finish(const QString &error)
{
    if (m_finished)
        return;
    // Set before the records are restored below, so that signals set off by setValue() cannot
    // start a second finish.
    m_finished = true;
    m_deadline.stop();
    dropConnections();
    m_error = error;
    const QPointer<ZRWriteRequest> alive(this);
    for (Item &item : m_items) {
        if (!item.record)
            continue;
        // The records were never touched, so they still show the value from before the request.
        if (m_notSent) {
            item.held = item.record->value();
            continue;
        }
        // An item that cannot be answered is treated as accepted, so its record keeps the value
        // sent.
        const bool answered = !item.confirmable || item.answer == 0;
        if (!answered) {
            // Not taken, or not known to be: the record shows what the cutter held before.
            item.record->setValue(item.before);
            if (!alive)
                return;
        }
        // With 40 before and 50 sent, a refusal gives 40, an accepted write without a read-back
        // reply gives 50, and a read-back that sets the record to 45 gives 45.
        if (item.source && !item.readBack)
            item.held = answered ? item.record->value() : item.before;
        else
            item.held = item.record->value();
    }
    emit finished();
}

// ---- entry ---------------------------------------------------------------

ZRReadRequest *ZRRecordIO::read(ZRLink *link, const QStringList &keys, int timeoutMs)
{
    // The link is the parent, so the request is deleted with it at the latest. A request is
    // returned even when nothing could be sent.
    auto *request = new ZRReadRequest(link);
    request->start(keys, timeoutMs);
    return request;
}

ZRWriteRequest *ZRRecordIO::write(ZRLink *link, const QList<QPair<QString, QVariant>> &values, int timeoutMs)
{
    // start() puts the values into the records before the cutter has answered, so a record can
    // show an unconfirmed value until finish() settles it.
    auto *request = new ZRWriteRequest(link);
    request->start(values, timeoutMs);
    return request;
}
