// info, list, get and set: records read from the cutter and written to it
// through the host library's request objects.
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <memory>

#include "CommandTable.h"
#include "Commands.h"
#include "Connection.h"
#include "ExitCode.h"
#include "Options.h"
#include "Output.h"
#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRLink.h"
#include "ZRRecordIO.h"
#include "ZRRecords.h"
#include "ZRValueCheck.h"

namespace {

// The value as the cutter holds it, as text.
QString deviceText(const QVariant &value)
{
    // Objects become compact JSON and lists are joined with commas. Other types rely on QVariant's
    // own conversion, which gives an empty string for a type it cannot turn into text.
    switch (value.metaType().id()) {
    case QMetaType::QJsonObject:
        return QString::fromUtf8(QJsonDocument(value.toJsonObject()).toJson(QJsonDocument::Compact));
    case QMetaType::QStringList:
        return value.toStringList().join(QLatin1String(", "));
    default:
        return value.toString();
    }
}

// "150 (mm/s)  (device 100)": display value, unit, and the device value when it differs.
QString shown(const ZRDeviceProperty *record, const QVariant &value)
{
    const QString display = ZRValueCheck::displayText(record, value);
    const QString device = deviceText(value);
    QString text = display;
    if (!record->uint().isEmpty())
        text += QLatin1Char(' ') + record->uint();
    // The two are compared as text, so "1.0" and "1" would count as different and both be shown.
    if (device != display)
        text += QStringLiteral("  (device %1)").arg(device);
    return text;
}

QString shown(const ZRDeviceProperty *record)
{
    return shown(record, record->value());
}

// The unit without the brackets the catalogue writes it in: "mm/s".
QString bareUnit(const ZRDeviceProperty *record)
{
    // "(mm/s)" has six characters, and taking four from position 1 leaves "mm/s". A unit without
    // both brackets is returned as it is, only trimmed.
    QString unit = record->uint().trimmed();
    if (unit.startsWith(QLatin1Char('(')) && unit.endsWith(QLatin1Char(')')))
        unit = unit.mid(1, unit.size() - 2);
    return unit;
}

QJsonObject jsonOf(const QString &key, const ZRDeviceProperty *record, const QStringList &unanswered,
                   const QStringList &unreadable)
{
    // Calls itself for groups: a record with children gets a "parts" object, keyed by child, and
    // no unit or value of its own. Whether an answer came is therefore told for each part and not
    // for the group.
    QJsonObject object{{QStringLiteral("key"), key}, {QStringLiteral("label"), record->label()}};
    const QList<ZRRecords::Child> children = ZRRecords::children(record);
    if (!children.isEmpty()) {
        QJsonObject parts;
        for (const ZRRecords::Child &child : children)
            parts.insert(child.key, jsonOf(child.key, child.record, unanswered, unreadable));
        object.insert(QStringLiteral("parts"), parts);
        return object;
    }
    object.insert(QStringLiteral("unit"), bareUnit(record));
    // A value the cutter did not answer for is not shown: it is not the cutter's.
    if (unanswered.contains(key)) {
        object.insert(QStringLiteral("answered"), false);
        return object;
    }
    object.insert(QStringLiteral("value"), ZRValueCheck::displayText(record));
    // "value" is the display text, while "device" keeps its JSON type, so a number stays a number
    // for the reader.
    object.insert(QStringLiteral("device"), QJsonValue::fromVariant(record->value()));
    // The cutter cannot be asked for it: the driver's own value.
    if (unreadable.contains(key))
        object.insert(QStringLiteral("read"), false);
    return object;
}

// One record as a line (groups as a heading with their parts below).
void printRecord(const QString &key, const ZRDeviceProperty *record, int indent, const QStringList &unanswered,
                 const QStringList &unreadable)
{
    // The key column shrinks by the indent, so the next column starts at the same place at each
    // depth: 2 spaces and a width of 20 take the same 22 characters as no indent and a width of
    // 22. The width has to go back to 0 afterwards, because the stream would otherwise pad each
    // later item too.
    const QString pad(indent, QLatin1Char(' '));
    out() << pad << qSetFieldWidth(22 - indent) << Qt::left << key << qSetFieldWidth(0) << " ";
    const QList<ZRRecords::Child> children = ZRRecords::children(record);
    if (!children.isEmpty()) {
        out() << record->label() << (record->uint().isEmpty() ? QString() : QLatin1Char(' ') + record->uint()) << "\n";
        for (const ZRRecords::Child &child : children)
            printRecord(child.key, child.record, indent + 2, unanswered, unreadable);
        return;
    }
    // The left alignment set for the key is still in force on the shared stream, so the label is
    // padded on its right.
    out() << qSetFieldWidth(22) << record->label() << qSetFieldWidth(0) << " ";
    if (unanswered.contains(key))
        out() << "(no answer from the cutter)";
    else
        out() << shown(record);
    if (unreadable.contains(key))
        out() << "  (not read from the cutter)";
    out() << "\n";
}

// Reads the keys and prints them, in text or JSON. A record the cutter did
// not answer for is shown with its old value and makes the command fail.
int readAndPrint(Connection &connection, const Invocation &inv, const QList<QPair<QString, QStringList>> &sections)
{
    // The property lists may name keys this driver has no record for.
    QStringList keys;
    for (const auto &section : sections)
        for (const QString &key : section.second)
            if (connection.record(key))
                keys << key;
    // One request covers the keys of all sections, and the unique_ptr deletes it on each way out
    // of the function.
    std::unique_ptr<ZRReadRequest> request(ZRRecordIO::read(connection.link(), keys, inv.timeoutMs));
    // A request may be finished already when it is returned. Its signal would then have passed, so
    // the wait is entered only when there is still something to wait for.
    if (!request->isFinished())
        waitFor(request.get(), &ZRReadRequest::finished);
    // Checked before anything is printed: with the link gone, the command reports that one problem
    // and not a list of records without answers.
    if (!connection.link()->isUp())
        return fail(ExitLink, connection.linkProblem());
    const QStringList unanswered = request->unanswered();
    const QStringList unreadable = request->unreadable();

    bool first = true;
    for (const auto &section : sections) {
        if (!inv.json && !section.first.isEmpty()) {
            // The blank line goes between sections, so the first heading has none above it.
            out() << (first ? "" : "\n") << section.first << "\n";
            first = false;
        }
        for (const QString &key : section.second) {
            const ZRDeviceProperty *record = connection.record(key);
            // The sections still hold the names without a record, since only the list for the
            // request was filtered above.
            if (!record)
                continue;
            if (inv.json) {
                QJsonObject line = jsonOf(key, record, unanswered, unreadable);
                if (!section.first.isEmpty())
                    line.insert(QStringLiteral("section"), section.first);
                // Each top-level record is a line of its own, with its section as a field, so a
                // reader can handle the lines one at a time.
                printJson(line);
            } else {
                printRecord(key, record, section.first.isEmpty() ? 0 : 2, unanswered, unreadable);
            }
        }
    }
    out().flush();
    // The records have been printed by now, those with answers included; the exit status still
    // tells a script that the reading is incomplete.
    if (!unanswered.isEmpty())
        return fail(ExitLink, QStringLiteral("the cutter at %1 did not answer within %2 s for %3")
                                  .arg(inv.link.describe())
                                  .arg(inv.timeoutMs / 1000)
                                  .arg(unanswered.join(QLatin1String(", "))));
    return ExitOk;
}

} // namespace

int runInfo(const Invocation &inv)
{
    Connection connection(inv);
    // The steps depend on each other, so each runs only if the one before returned ExitOk, and the
    // first other code becomes the exit status.
    int code = connection.loadAndOpen();
    if (code == ExitOk)
        code = connection.identify({QStringLiteral("DEVICE_UNIQUE_ID")});
    if (code == ExitOk)
        code = connection.startCloud();
    if (code != ExitOk)
        return code;

    const ZRDeviceProperty *info = connection.record(QStringLiteral("DEVICE_INFO"));
    // The value of DEVICE_INFO is used as a list of record keys. The unique ID is added to it
    // here, having been asked for separately in identify() above.
    QStringList keys = info->value().toStringList();
    keys << QStringLiteral("DEVICE_UNIQUE_ID");
    if (inv.json) {
        QJsonObject line{{QStringLiteral("cutter"), inv.link.describe()},
                         {QStringLiteral("simulated"), connection.simulated()}};
        // A key the driver has no record for is skipped, so the object may have fewer fields than
        // the list has keys.
        for (const QString &key : std::as_const(keys))
            if (const ZRDeviceProperty *record = connection.record(key))
                line.insert(key, deviceText(record->value()));
        printJson(line);
        // Both ways of printing end with finishCloud(), after the results are out, to match the
        // startCloud() that succeeded above.
        connection.finishCloud();
        return ExitOk;
    }
    out() << info->label() << " (" << inv.link.describe() << ")\n";
    for (const QString &key : std::as_const(keys))
        if (const ZRDeviceProperty *record = connection.record(key))
            out() << "  " << qSetFieldWidth(22) << Qt::left << record->label() << qSetFieldWidth(0) << " "
                  << deviceText(record->value()) << "\n";
    out().flush();
    connection.finishCloud();
    return ExitOk;
}

int runList(const Invocation &inv)
{
    Connection connection(inv);
    int code = connection.loadAndOpen();
    if (code != ExitOk)
        return code;
    // The section names are not empty, so readAndPrint() prints them as headings with the records
    // indented by 2, or adds them to each JSON line.
    return readAndPrint(connection, inv,
                        {{QStringLiteral("User settings"), connection.driver()->userProperty()},
                         {QStringLiteral("System information"), connection.driver()->sysProperty()}});
}

int runGet(const Invocation &inv)
{
    Connection connection(inv);
    // Loading and opening are separate steps here, so that the keys can be checked against the
    // driver's records in between. A misspelled key ends the command before the link is opened.
    int code = connection.load();
    if (code != ExitOk)
        return code;
    QStringList keys;
    for (const QString &given : inv.arguments) {
        const QString key = connection.canonicalKey(given);
        if (key.isEmpty())
            return connection.unknownKey(given);
        keys << key;
    }
    code = connection.open();
    if (code != ExitOk)
        return code;
    // An empty section name means no heading, no indent and no "section" field in JSON.
    return readAndPrint(connection, inv, {{QString(), keys}});
}

int runSet(const Invocation &inv)
{
    Connection connection(inv);
    int code = connection.load();
    if (code != ExitOk)
        return code;

    // Every value is checked before the link opens: a bad one sends nothing.
    QList<QPair<QString, QVariant>> values;
    QHash<QString, QString> sentDisplay; // what the editor makes of the typed value
    for (const QString &argument : inv.arguments) {
        // Splits at the first '=', so "A=b=c" gives the key "A" and the text "b=c". A missing '='
        // gives -1 and an empty key gives 0, and both are refused. The key is trimmed, but the
        // value goes to the check exactly as typed, spaces included, and may be empty.
        const int eq = argument.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return usageError(QStringLiteral("'%1' is not KEY=VALUE").arg(argument), inv.command->synopsis());
        const QString key = connection.canonicalKey(argument.left(eq).trimmed());
        if (key.isEmpty())
            return connection.unknownKey(argument.left(eq).trimmed());
        const QString text = argument.mid(eq + 1);
        const ZRValueCheck::Result checked = ZRValueCheck::check(connection.record(key), text, key);
        if (!checked.ok)
            return inputError(checked.error);
        // The typed text goes into the write request, not the result of the check; of that, only
        // the display text is kept, for the rounding message below.
        values.append({key, text});
        sentDisplay.insert(key, checked.display);
    }

    code = connection.open();
    if (code != ExitOk)
        return code;
    std::unique_ptr<ZRWriteRequest> request(ZRRecordIO::write(connection.link(), values, inv.timeoutMs));
    if (!request->isFinished())
        waitFor(request.get(), &ZRWriteRequest::finished);
    // Nothing was written in this case. If the link is still up the values were at fault,
    // otherwise the link was, and the exit status follows that.
    if (request->refusedBeforeSending())
        return connection.link()->isUp() ? inputError(request->errorString()) : fail(ExitLink, connection.linkProblem());

    // The loop goes on after a failure, so each key gets its own report and the status covers them
    // all.
    int result = ExitOk;
    for (const auto &value : std::as_const(values)) {
        const QString &key = value.first;
        const ZRDeviceProperty *record = connection.record(key);
        const bool unanswered = request->unanswered().contains(key);
        const int answer = request->answer(key);
        if (inv.json) {
            QJsonObject line{{QStringLiteral("key"), key},
                             {QStringLiteral("requested"), request->requestedText(key)},
                             {QStringLiteral("value"), request->heldText(key)},
                             {QStringLiteral("unit"), bareUnit(record)},
                             {QStringLiteral("device"), QJsonValue::fromVariant(request->held(key))},
                             {QStringLiteral("rounded"), request->rounded(key)},
                             {QStringLiteral("taken"), request->taken(key)},
                             {QStringLiteral("confirmed"), request->confirmed(key)},
                             {QStringLiteral("answered"), !unanswered}};
            if (answer > 0)
                line.insert(QStringLiteral("answer"), answer);
            // The object already carries the outcome in its fields, so in JSON mode the branches
            // below only work out the exit status.
            printJson(line);
        } else if (request->rounded(key)) {
            // Shows the step the typed value was rounded to, taken from the check made before
            // sending. What the cutter holds is reported separately below, as it may be something
            // else.
            out() << key << ": " << request->requestedText(key) << " \u2192 " << sentDisplay.value(key)
                  << (bareUnit(record).isEmpty() ? QString() : QLatin1Char(' ') + bareUnit(record))
                  << ", the nearest step\n";
        }

        // The order matters: without an answer there is nothing to judge, and a refusal explains a
        // value that was not taken. Only a key that passes all three tests is printed as set.
        if (unanswered) {
            if (!inv.json)
                err() << "zrctl: " << key << ": the cutter did not answer within " << inv.timeoutMs / 1000 << " s\n";
            result = ExitLink;
        } else if (answer > 0) {
            if (!inv.json)
                err() << "zrctl: the cutter refused " << key << " (answer " << answer << ")\n";
            result = qMax(result, int(ExitFailure));
        } else if (!request->taken(key)) {
            if (!inv.json)
                err() << "zrctl: " << key << ": wrote " << request->requestedText(key) << ", the cutter holds "
                      << shown(record, request->held(key)) << "\n";
            result = qMax(result, int(ExitFailure));
        } else if (!inv.json) {
            // A value that could not be read back is still reported as set, but with a note that
            // it was only written.
            out() << key << " = " << shown(record, request->held(key))
                  << (request->confirmed(key) ? "" : "  (written; the cutter cannot be asked for it)") << "\n";
        }
    }
    // The lost link is explained once, after the lines for the keys. The return value of fail() is
    // not needed, as result already holds the same code.
    if (result == ExitLink && !connection.link()->isUp())
        fail(ExitLink, connection.linkProblem());
    err().flush();
    return result;
}
