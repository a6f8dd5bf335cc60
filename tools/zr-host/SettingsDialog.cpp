/*
 * Shows the driver's user and system records as editors on two tabs, reads their values from the
 * cutter and writes back what the operator changed. buildPage() lets each record create its
 * widgets, and collect() keeps one Setting per editor with the text last filled in and its unknown
 * and refused flags. One request runs at a time; onReadFinished() and onWriteFinished() bring its
 * outcome into the editors. Edits are found by comparing an editor with its stored text, so code
 * that changes an editor must renew that text. Writing needs a read before it that got at least
 * one answer.
 */
#include "SettingsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"
#include "ZRLink.h"
#include "ZRRecordIO.h"
#include "ZRRecords.h"
#include "ZRValueCheck.h"

namespace {

// Such a record holds other records, so collect() goes into its parts instead of looking for an
// editor.
bool isGroup(const ZRDeviceProperty *record)
{
    const QString kind = ZRValueCheck::editorKind(record);
    return kind == QLatin1String("QGroupBox") || kind == QLatin1String("QTabWidget");
}

// What the editor shows, to tell the operator's edits from what was filled in.
QString content(QWidget *editor)
{
    // The text as displayed, not the number: a spin box showing "unknown" then differs from one
    // showing its minimum.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor))
        return spin->text();
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        return line->text();
    // With nothing chosen the index is -1, so picking the first entry, index 0, counts as an edit.
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        return QString::number(combo->currentIndex());
    if (auto *label = qobject_cast<QLabel *>(editor))
        return label->text();
    return QString();
}

// The editor's value as display text for the value check.
QString displayValue(QWidget *editor)
{
    if (auto *spin = qobject_cast<QSpinBox *>(editor))
        return QString::number(spin->value());
    // Three decimals with a point in every locale: 1.5 becomes "1.500".
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
        return QString::number(spin->value(), 'f', 3);
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        return line->text();
    // The value of a combo box is the position of its entry, not the entry's text.
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        return QString::number(combo->currentIndex());
    return QString();
}

// Labels are left out: their text can be filled in, but it is never the operator's edit.
bool isEditable(QWidget *editor)
{
    return qobject_cast<QAbstractSpinBox *>(editor) || qobject_cast<QLineEdit *>(editor)
        || qobject_cast<QComboBox *>(editor);
}

const char *const RefusedStyle = "border: 2px solid #d32f2f;";

} // namespace

SettingsDialog::SettingsDialog(ZRLink *link, QWidget *parent)
    : QDialog(parent)
    , m_link(link)
    , m_pages(new QTabWidget)
    , m_read(new QPushButton(tr("Read")))
    , m_write(new QPushButton(tr("Write")))
    , m_status(new QLabel)
    , m_busy(new QProgressBar)
{
    setWindowTitle(tr("Cutter settings"));
    m_read->setObjectName(QStringLiteral("read"));
    m_write->setObjectName(QStringLiteral("write"));
    m_status->setObjectName(QStringLiteral("settingsStatus"));
    m_status->setWordWrap(true);
    m_busy->setObjectName(QStringLiteral("settingsBusy"));
    // A busy indicator: no amount is known while the cutter answers.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setMaximumHeight(8);
    m_busy->hide();

    ZRDeviceInterface *driver = m_link->driver();
    m_userPage = buildPage(driver->userProperty());
    m_systemPage = buildPage(driver->sysProperty());
    m_pages->addTab(m_userPage, tr("User settings"));
    m_pages->addTab(m_systemPage, tr("System information"));

    // Buttons of our own, so that their texts follow the host's translations.
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(new QPushButton(tr("Close")), QDialogButtonBox::RejectRole);
    buttons->addButton(m_read, QDialogButtonBox::ActionRole);
    buttons->addButton(m_write, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_read, &QPushButton::clicked, this, &SettingsDialog::readFromDevice);
    connect(m_write, &QPushButton::clicked, this, &SettingsDialog::writeToDevice);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addWidget(m_busy);
    layout->addWidget(m_status);
    layout->addWidget(buttons);

    // Nothing is known before the first read.
    for (Setting &setting : m_settings)
        showUnknown(setting, tr("Not read yet."));

    connect(m_link, &ZRLink::stateChanged, this, [this](ZRLink::State state) {
        // A link that comes up while the dialog is open brings the values.
        if (state == ZRLink::Connected && isVisible() && !isBusy())
            readFromDevice();
        // This also runs when the link goes down, which switches Read and Write off.
        refreshButtons();
    });
    refreshButtons();
    // At least 680 wide; the height of 0 leaves the hint's own height as it is.
    resize(sizeHint().expandedTo(QSize(680, 0)));
}

SettingsDialog::~SettingsDialog()
{
    // Drops a request that is still running when the dialog goes. After a finished one the pointer
    // is null and this does nothing.
    delete m_readRequest;
    delete m_writeRequest;
}

QWidget *SettingsDialog::buildPage(const QList<QString> &keys)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    QList<ZRDeviceProperty *> built;
    for (const QString &key : keys) {
        ZRDeviceProperty *record = ZRRecords::find(m_link->driver(), key);
        // A listed key may name no record of this driver.
        if (!record || built.contains(record))
            continue;
        // Must come before collect(), which looks for the new widgets on the page by their object
        // name. Two keys can lead to the same record, and the check above keeps its editors from
        // being built twice.
        record->create_ui_ctrl(page, key, true);
        built.append(record);
        collect(key, record, page);
    }
    layout->addStretch(1);
    return page;
}

// The settings with an editor of their own: a group's parts, else the record.
void SettingsDialog::collect(const QString &key, ZRDeviceProperty *record, QWidget *page)
{
    if (isGroup(record)) {
        // Groups inside groups are followed down to the single settings, all searched for on the
        // same page.
        for (const ZRRecords::Child &child : ZRRecords::children(record))
            collect(child.key, child.record, page);
        return;
    }
    // The widget's object name has to equal the key. A record without such a widget is left out,
    // and of a key met twice only the first editor counts.
    QWidget *editor = page->findChild<QWidget *>(key);
    if (!editor || find(key))
        return;
    Setting setting;
    setting.key = key;
    setting.record = record;
    setting.editor = editor;
    // A record without a read source is not asked for in a read; its editor is opened for input
    // afterwards instead.
    setting.readable = ZRRecords::readSource(m_link->driver(), record) != nullptr;
    m_settings.append(setting);
}

SettingsDialog::Setting *SettingsDialog::find(const QString &key)
{
    // The result points into the list, and appending a setting may move it, so it must not be kept
    // across collect().
    for (Setting &setting : m_settings)
        if (setting.key == key)
            return &setting;
    return nullptr;
}

QWidget *SettingsDialog::editor(const QString &key) const
{
    for (const Setting &setting : m_settings)
        if (setting.key == key)
            return setting.editor;
    return nullptr;
}

QStringList SettingsDialog::unknownKeys() const
{
    QStringList keys;
    for (const Setting &setting : m_settings)
        if (setting.unknown)
            keys << setting.key;
    return keys;
}

QStringList SettingsDialog::refusedKeys() const
{
    QStringList keys;
    for (const Setting &setting : m_settings)
        if (setting.refused)
            keys << setting.key;
    return keys;
}

QStringList SettingsDialog::editedKeys() const
{
    QStringList keys;
    // A spin box filled with 30 and set to 35 is listed, and set back to 30 it no longer is.
    // isEnabled() is also false while the tabs around the editor are disabled, so nothing counts
    // as edited during a request.
    for (const Setting &setting : m_settings)
        if (setting.editor && isEditable(setting.editor) && setting.editor->isEnabled()
            && content(setting.editor) != setting.shown)
            keys << setting.key;
    return keys;
}

QString SettingsDialog::statusText() const
{
    return m_status->text();
}

void SettingsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, as when a minimised window returns.
    // Reading then would overwrite edits that are not written yet.
    if (event->spontaneous() || isBusy())
        return;
    if (m_link->isUp())
        readFromDevice();
    else
        m_status->setText(tr("Not connected: connect to the cutter to read its settings."));
}

void SettingsDialog::setBusy(const QString &text)
{
    // The caller sets its reading or writing flag first: if isBusy() still said no,
    // refreshButtons() would hide the bar and enable the pages again at once.
    m_status->setText(text);
    m_busy->show();
    m_pages->setEnabled(false);
    refreshButtons();
}

void SettingsDialog::refreshButtons()
{
    const bool idle = !isBusy() && m_link->isUp();
    m_read->setEnabled(idle);
    // Without an answered read there is nothing to compare edits with, so Write stays off.
    m_write->setEnabled(idle && m_haveValues);
    if (!isBusy()) {
        m_busy->hide();
        m_pages->setEnabled(true);
    }
}

void SettingsDialog::readFromDevice()
{
    if (isBusy())
        return;
    if (!m_link->isUp()) {
        m_status->setText(tr("Not connected: connect to the cutter to read its settings."));
        return;
    }
    QStringList keys;
    for (const Setting &setting : std::as_const(m_settings))
        if (setting.readable)
            keys << setting.key;
    m_reading = true;
    setBusy(tr("Reading the cutter's settings..."));
    m_readRequest = ZRRecordIO::read(m_link, keys, m_timeoutMs);
    // A request can be over by the time read() returns. Waiting for its signal would then leave
    // the dialog busy for good, so the handler is called directly.
    if (m_readRequest->isFinished())
        onReadFinished();
    else
        connect(m_readRequest, &ZRReadRequest::finished, this, &SettingsDialog::onReadFinished);
}

void SettingsDialog::onReadFinished()
{
    ZRReadRequest *request = m_readRequest;
    // Pointer and flag are cleared before anything else, so that refreshButtons() sees an idle
    // dialog and a slot on readFinished() can start the next request.
    m_readRequest = nullptr;
    m_reading = false;
    if (!request)
        return;
    const QStringList answered = request->answered();
    const QStringList unanswered = request->unanswered();
    // Each setting is either filled or shown as unknown, so a read also replaces edits that were
    // not written.
    for (Setting &setting : m_settings) {
        if (answered.contains(setting.key)) {
            fill(setting);
        } else if (!setting.readable) {
            // The cutter cannot report it: unknown, but the operator may set it.
            showUnknown(setting, tr("The cutter does not report this setting; choose a value to set it."));
            // Has to follow showUnknown(), which disables the editor.
            if (setting.editor)
                setting.editor->setEnabled(true);
        } else {
            showUnknown(setting, tr("The cutter did not answer; read again."));
        }
    }
    // One answer is enough to allow writing; the settings that stayed silent are disabled and
    // cannot be edited.
    m_haveValues = !answered.isEmpty();
    if (unanswered.isEmpty())
        m_status->setText(tr("Read %n setting(s) from the cutter.", nullptr, int(answered.size())));
    else
        m_status->setText(tr("Read %1 setting(s); no answer for %2: shown as unknown.")
                              .arg(QString::number(answered.size()), unanswered.join(QStringLiteral(", "))));
    // This may run inside the request's own finished() signal, where deleting the sender at once
    // would pull it away from under the emission.
    request->deleteLater();
    refreshButtons();
    emit readFinished();
}

void SettingsDialog::writeToDevice()
{
    if (isBusy() || !m_haveValues)
        return;
    QList<QPair<QString, QVariant>> values;
    // The edits are gathered before setBusy(), which disables the pages: after it editedKeys()
    // would return nothing.
    for (const QString &key : editedKeys()) {
        Setting *setting = find(key);
        values.append({key, displayValue(setting->editor)});
    }
    if (values.isEmpty()) {
        m_status->setText(tr("Nothing changed: nothing was written."));
        return;
    }
    m_writing = true;
    setBusy(tr("Writing %n setting(s)...", nullptr, int(values.size())));
    m_writeRequest = ZRRecordIO::write(m_link, values, m_timeoutMs);
    // As with reading, a request that is already over is handled here and not through its signal.
    if (m_writeRequest->isFinished())
        onWriteFinished();
    else
        connect(m_writeRequest, &ZRWriteRequest::finished, this, &SettingsDialog::onWriteFinished);
}

void SettingsDialog::onWriteFinished()
{
    ZRWriteRequest *request = m_writeRequest;
    m_writeRequest = nullptr;
    m_writing = false;
    if (!request)
        return;
    // fill() is not called in this case, so the editors still differ from their stored text and
    // the next Write picks the same edits up again.
    if (request->refusedBeforeSending()) {
        // Nothing left: the edits stay for the operator to correct.
        m_status->setText(tr("Nothing was written: %1").arg(request->errorString()));
    } else {
        QStringList refused;
        for (const QString &key : request->keys()) {
            Setting *setting = find(key);
            if (!setting)
                continue;
            // Comes first because it clears flags, frame and tooltip, which the rounding note and
            // mark() then set. It also replaces a refused value with the one the record holds.
            fill(*setting);
            if (request->taken(key)) {
                if (request->rounded(key))
                    setting->editor->setToolTip(tr("Rounded to the cutter's nearest step: %1.").arg(request->heldText(key)));
                continue;
            }
            refused << key;
            // Both conditions are needed: as soon as a held value is known, the other text can
            // show it beside the requested one.
            if (request->answer(key) == -1 && request->held(key).isNull())
                mark(*setting, tr("The cutter did not answer the write."));
            else
                mark(*setting, tr("The cutter did not take %1; it holds %2.")
                                   .arg(request->requestedText(key), request->heldText(key)));
        }
        if (refused.isEmpty())
            m_status->setText(tr("Wrote %n setting(s); the cutter holds them.", nullptr, int(request->keys().size())));
        else
            m_status->setText(tr("The cutter did not take %1.").arg(refused.join(QStringLiteral(", "))));
    }
    // Deferred for the same reason as after a read: the request may be the sender of the running
    // signal.
    request->deleteLater();
    refreshButtons();
    emit writeFinished();
}

// Fills the editor from the record, which holds what the cutter reported.
void SettingsDialog::fill(Setting &setting)
{
    setting.unknown = false;
    setting.refused = false;
    if (!setting.editor)
        return;
    QWidget *editor = setting.editor;
    // The special text replaces the number at the minimum, so with a minimum of 0 a reported 0
    // would still read "unknown" if it stayed.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor))
        spin->setSpecialValueText(QString());
    editor->setStyleSheet(QString());
    editor->setToolTip(QString());
    editor->setEnabled(true);
    setting.record->to_ui_ctrl();
    // Taken from the editor and not from the record, so that the editor's own formatting or
    // rounding does not look like an edit.
    setting.shown = content(editor);
}

void SettingsDialog::showUnknown(Setting &setting, const QString &why)
{
    setting.unknown = true;
    setting.refused = false;
    if (!setting.editor)
        return;
    QWidget *editor = setting.editor;
    const QString unknown = tr("unknown");
    if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        // A spin box shows its special text only at the minimum, hence the value set next.
        spin->setSpecialValueText(unknown);
        spin->setValue(spin->minimum());
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor)) {
        spin->setSpecialValueText(unknown);
        spin->setValue(spin->minimum());
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        // The placeholder is visible only in an empty line.
        line->clear();
        line->setPlaceholderText(unknown);
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        combo->setPlaceholderText(unknown);
        // No entry is selected, which lets the placeholder show and keeps the first entry from
        // looking like the cutter's value.
        combo->setCurrentIndex(-1);
    } else if (auto *label = qobject_cast<QLabel *>(editor)) {
        label->setText(unknown);
    }
    editor->setToolTip(why);
    editor->setEnabled(false);
    // Stored after the change, so that "unknown" is the text an edit is compared with.
    setting.shown = content(editor);
}

void SettingsDialog::mark(Setting &setting, const QString &problem)
{
    // The editor stays enabled and its stored text is left alone, so the operator can try another
    // value. The frame remains until the next fill().
    setting.refused = true;
    if (!setting.editor)
        return;
    setting.editor->setStyleSheet(QLatin1String(RefusedStyle));
    setting.editor->setToolTip(problem);
}
