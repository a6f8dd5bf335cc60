#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include "ZRHostGlobal.h"

class ZRDeviceProperty;
class ZRLink;

// A read of records from the cutter. It finishes when every record has been
// answered (the driver's ZRDeviceProperty::replied) or when its time limit
// has passed, or at once when the link is not up or goes down; then
// unanswered() lists what the cutter did not answer. Nothing is written into
// the records but what the cutter answers.
//
// Groups are opened into their parts, and the lists name the parts. A
// record the cutter cannot be asked for (a local record, a write-only one,
// or one whose answers the driver hands to no record) is not sent and is
// listed in unreadable().
//
// The request belongs to the link (deleted with it); the caller may delete
// it once finished() was emitted, also from inside that signal.
class ZRHOST_EXPORT ZRReadRequest : public QObject
{
    Q_OBJECT
public:
    ~ZRReadRequest() override;

    // finished() was emitted.
    bool isFinished() const { return m_finished; }
    // Every key was answered (and none was unreadable or unknown).
    bool ok() const;
    // The keys read, groups opened into their parts.
    QStringList keys() const;
    // The keys the cutter answered.
    QStringList answered() const;
    // The keys sent and not answered in time (or before the link went down).
    QStringList unanswered() const;
    // The keys the cutter cannot be asked for.
    QStringList unreadable() const;
    // Keys the driver holds no record under (not sent).
    QStringList unknown() const { return m_unknown; }
    // What went wrong, for the user; empty when ok().
    QString errorString() const;

signals:
    // Every key was answered, the time ran out, or the link went down. A handler may delete the request.
    void finished();

private:
    friend class ZRRecordIO;
    explicit ZRReadRequest(ZRLink *link);
    void start(const QStringList &keys, int timeoutMs);
    void onReplied(ZRDeviceProperty *source);
    void finish(const QString &error = {});

    struct Leaf
    {
        QString key;
        QPointer<ZRDeviceProperty> record;
        QPointer<ZRDeviceProperty> source; // null: cannot be read
    };
    QPointer<ZRLink> m_link;
    QList<Leaf> m_leaves;
    QStringList m_unknown;
    QHash<ZRDeviceProperty *, bool> m_sources;
    QList<QMetaObject::Connection> m_connections;
    QTimer m_deadline;
    bool m_finished = false;
    QString m_error;
};

// A write of settings: every value is checked first (ZRValueCheck; nothing
// is sent when one fails), then written, each write's answer awaited, and
// every record that can be read is read back. held() is what the cutter
// holds now; taken() says whether that is what was asked for. Each of the
// two steps waits at most the time limit.
//
// A value the cutter cannot confirm (its answers go to no record) is sent,
// reported as not confirmed(), and counts as ok. A write the cutter refused
// or did not answer leaves the record at the value it held before.
class ZRHOST_EXPORT ZRWriteRequest : public QObject
{
    Q_OBJECT
public:
    ~ZRWriteRequest() override;

    // finished() was emitted.
    bool isFinished() const { return m_finished; }
    // Every value was checked, written and is held by the cutter.
    bool ok() const;
    // Nothing was sent: a value failed its check or the link is not up.
    bool refusedBeforeSending() const { return m_notSent; }
    // The keys written, in the order given.
    QStringList keys() const;
    // The cutter's answer to the write: 0 accepted; -1 none came.
    int answer(const QString &key) const;
    // The device value the cutter holds now (after the read-back).
    QVariant held(const QString &key) const;
    // The same in display units.
    QString heldText(const QString &key) const;
    // The cutter holds the value asked for.
    bool taken(const QString &key) const;
    // The typed value was moved to the cutter's nearest step.
    bool rounded(const QString &key) const;
    // The value as typed.
    QString requestedText(const QString &key) const;
    // The cutter answered and, where it can be read, was read back.
    bool confirmed(const QString &key) const;
    // The keys whose write the cutter did not answer.
    QStringList unanswered() const;
    // What went wrong, for the user; empty when ok().
    QString errorString() const;

signals:
    // Every write was answered and read back, or the time ran out. A handler may delete the request.
    void finished();

private:
    friend class ZRRecordIO;
    explicit ZRWriteRequest(ZRLink *link);
    void start(const QList<QPair<QString, QVariant>> &values, int timeoutMs);
    void onAnswer(int index, int status);
    void readBack();
    void onReadBack(ZRDeviceProperty *source);
    void finish(const QString &error = {});
    void dropConnections();

    struct Item
    {
        QString key;
        QPointer<ZRDeviceProperty> record;
        QPointer<ZRDeviceProperty> source; // read-back; null: none
        QVariant before;
        QVariant device;
        QString requested;
        bool rounded = false;
        bool confirmable = true; // its answers reach the record
        int answer = -1;
        bool readBack = false;
        QVariant held;
    };
    // The item of a key, matched as the host may spell it; null: none.
    const Item *item(const QString &key) const;
    QPointer<ZRLink> m_link;
    QList<Item> m_items;
    QHash<ZRDeviceProperty *, bool> m_readSources;
    QList<QMetaObject::Connection> m_connections;
    QTimer m_deadline;
    int m_timeoutMs = 0;
    bool m_readingBack = false;
    bool m_finished = false;
    bool m_notSent = false;
    QString m_error;
};

// Reads and writes of records on a link, as request objects that finish.
class ZRHOST_EXPORT ZRRecordIO
{
    Q_DECLARE_TR_FUNCTIONS(ZRRecordIO)
public:
    // Keys are compared without regard to case.
    static ZRReadRequest *read(ZRLink *link, const QStringList &keys, int timeoutMs);
    // Each value is a display value (what the record's editor shows), as
    // text or number.
    static ZRWriteRequest *write(ZRLink *link, const QList<QPair<QString, QVariant>> &values, int timeoutMs);
};
